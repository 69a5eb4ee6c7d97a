#include "kavro-edit/editor_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "common/tool_signals.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/host_files.h"

namespace kavro::edit {

std::string editorCommand() {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "vi";
}

namespace {

// The shell replaces itself by the editor where the command is one simple
// command, so that the program a signal ends is the editor itself; a
// compound command keeps its shell.
bool isSimpleCommand(const std::string& command) {
  if (command.find_first_of(";&|()`{}\n") != std::string::npos) return false;
  const std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  const std::string first = command.substr(start, command.find_first_of(" \t", start) - start);
  if (first.find('=') != std::string::npos) return false;  // an assignment before the command
  for (const char* word : {"!", "if", "while", "until", "for", "case", "time", "exec"}) {
    if (first == word) return false;
  }
  return true;
}

}  // namespace

std::string runEditor(const std::string& command, const std::string& file) {
  const std::string script = (isSimpleCommand(command) ? "exec " : "") + command + " \"$1\"";
  // As system() does: the keys that interrupt reach the editor, not us.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInterrupt {};
  struct sigaction oldQuit {};
  ::sigaction(SIGINT, &ignore, &oldInterrupt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);

  // A signal that ends the tool ends the editor first: it is registered
  // before any signal can come.
  std::optional<tools::SignalsDeferred> deferred(std::in_place);
  const pid_t child = ::fork();
  if (child == 0) {
    ::sigaction(SIGINT, &oldInterrupt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    ::sigprocmask(SIG_SETMASK, &deferred->previous(), nullptr);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), "sh", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int forkError = errno;
  std::optional<tools::SignalChild> registered;
  if (child > 0) registered.emplace(child);
  deferred.reset();
  int status = 0;
  const pid_t waited =
      child < 0 ? -1 : host::retryingInterrupts([&] { return ::waitpid(child, &status, 0); });
  ::sigaction(SIGINT, &oldInterrupt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  if (child < 0) raiseFailure(host::failureForErrno(host::Operation::Start, forkError));
  if (waited < 0) return "the editor could not be waited for";

  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    return "the editor \"" + command + "\" could not be started (exit status 127)";
  }
  if (WIFEXITED(status)) {
    return "the editor \"" + command + "\" ended with exit status " +
           std::to_string(WEXITSTATUS(status));
  }
  return "the editor \"" + command + "\" was ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace kavro::edit
