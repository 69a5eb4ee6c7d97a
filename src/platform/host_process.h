#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_terminal.h"

namespace kavro::host {

/// At start, before any file is opened: a standard stream that is closed is
/// opened on the null device, so that neither a file of the run nor a started
/// command ever gets its number (and console text cannot land in a file).
void openMissingStandardStreams();

/// At start: Ctrl-C and Ctrl-\ are ignored by the program's own phases,
/// a vanished console reader is no signal, a file-size limit comes back as
/// a short write, and the terminal signals give the terminal back
/// (host::catchTerminalSignals).
void takeOverSignals();

/// Where a started command's output goes while it runs, and how it starts.
struct CommandOutput {
  /// Each piece of the command's output as it comes, with the context;
  /// nullptr: the command writes to the program's own standard output and
  /// error.
  void (*relay)(void* context, std::string_view bytes) = nullptr;
  /// With a size: the command's standard output, and its standard error
  /// where that is the same terminal, are a pseudo-terminal of our own of
  /// that size, in the modes the terminal on standard output has now.
  /// Without: a pipe.
  std::optional<TerminalSize> pseudoTerminal;
  /// Pseudo-terminal only: the terminal on standard output has a new size,
  /// which the pseudo-terminal (and so the command) has by now.
  void (*resized)(void* context, TerminalSize size) = nullptr;
  /// With a relay: the command's standard error goes to the pseudo-terminal
  /// or the pipe too (for a pseudo-terminal where
  /// StandardStreams::errorIsTheTerminal; elsewhere, a file of the
  /// operator's say, a command's errors stay where they went).
  bool standardErrorToo = false;
  /// Handed to relay, resized and started as it is: what they pass the
  /// output on to.
  void* context = nullptr;
  /// The folder the command starts in; nullptr: the current directory.
  const std::string* folder = nullptr;
  /// The command's standard input is the null device: it reads end of file.
  bool noInput = false;
  /// Once the command has started, before anything of it is waited for:
  /// its process id, with the context.
  void (*started)(void* context, pid_t child) = nullptr;
  /// With a relay: the signal mask that its wait lets signals in with
  /// (SIGCHLD and SIGWINCH in any case); nullptr: the mask at the start. A
  /// caller that holds its own signals back over the start, so that the
  /// command is registered before one is handled, lets them in here.
  const sigset_t* waitMask = nullptr;
};

/// How long a relay still reads after the interpreter has ended, while a
/// process it left behind keeps the pseudo-terminal or the pipe open.
inline constexpr std::chrono::milliseconds kDrainQuiet{50};
inline constexpr std::chrono::milliseconds kDrainLimit{500};

/// Starts the program at `path` (taken as it is, no search) with `arguments`
/// as its whole argv, in the current directory (or output.folder) with the
/// program's environment, every signal at its default and none blocked, and
/// waits until it has ended. 0 once it has run (its status is never looked
/// at), else the errno of the start that failed (the pseudo-terminal's open
/// and the change to the folder included).
/// With a relay, the command's output reaches us first and is handed on
/// piece by piece: a console that nobody reads then stalls only our bounded
/// writes, never the command. A pipe or a pseudo-terminal is read until the
/// interpreter has ended and what it wrote is read, then for at most
/// kDrainLimit while bytes keep coming.
int runProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      const CommandOutput& output = {});

/// The value of the first entry of the program's environment with exactly
/// that name (letter case included), as it is now; nullopt without one.
std::optional<std::string> environmentValue(std::string_view name);

/// The folder that holds the running program's own file (its links
/// followed); nullopt where the system does not say.
std::optional<std::string> runningProgramFolder();

}  // namespace kavro::host
