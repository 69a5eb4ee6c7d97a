#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/failure_report.h"

namespace kavro::host {

/// At start, before any file is opened: a standard stream that is closed is
/// opened on the null device, so that neither a file of the run nor a started
/// command ever gets its number (and console text cannot land in a file).
void openMissingStandardStreams();

/// At start: Ctrl-C and Ctrl-\ are ignored by the program's own phases,
/// a vanished console reader is no signal, and a file-size limit comes back
/// as a short write.
void takeOverSignals();

/// Starts the program at `path` (taken as it is, no search) with `arguments`
/// as its whole argv, in the current directory with the program's
/// environment, every signal at its default and none blocked, and waits until
/// it has ended. 0 once it has run (its status is never looked at), else the
/// errno of the start that failed.
/// With `relay`, the command's standard output reaches us through a pipe of
/// our own and is handed to `relay` piece by piece: a console that nobody
/// reads then stalls only our bounded writes, never the command.
int runProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      void (*relay)(std::string_view bytes) = nullptr);

/// Whether standard output is a pipe or a socket, which a reader can leave full.
bool standardOutputIsPipe();

/// A start that failed for lack of memory is "Out of memory", any other
/// "Illegal function call".
Failure failureForStartErrno(int error);

}  // namespace kavro::host
