/*
 * Makes bulletins with the run's own writer in a temporary folder, and shows files through
 * kavro-view, with less between it and a terminal. The writer runs in a forked child that moves
 * into the folder; its failure words come back over a pipe and its exit status decides the
 * outcome. Both forking functions hold signals back until the child is registered, then close
 * their own pipe ends before they wait. File names in the folder are registered before the files
 * are made, so that the destructor or a signal can remove them.
 */
#include "kavro-edit/bulletin_preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "files/text_channel.h"
#include "news/ansi_list_writer.h"
#include "news/news_reader.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"
#include "platform/host_process.h"

namespace kavro::edit {
namespace {

// The version the run writes in the bulletin's first line.
constexpr std::string_view kRunVersion = "v2.01";

// A child starts with the signals as a program normally has them, not with
// the tool's own handlers (which would remove the tool's files).
void defaultSignals(const sigset_t& mask) {
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) std::signal(signal, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// A failed wait gives -1, which howItEnded tests for before it takes the status apart.
int waitFor(pid_t child) {
  int status = 0;
  if (host::retryingInterrupts([&] { return ::waitpid(child, &status, 0); }) < 0) return -1;
  return status;
}

std::string howItEnded(std::string_view what, int status) {
  if (status < 0) return std::string(what) + " could not be waited for";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  // 127 is the status the forked children below exit with when chdir or exec fails, so it reads as
  // a program that did not start.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    return std::string(what) + " could not be started";
  }
  if (WIFEXITED(status)) {
    return std::string(what) + " ended with exit status " + std::to_string(WEXITSTATUS(status));
  }
  return std::string(what) + " was ended by signal " + std::to_string(WTERMSIG(status));
}

// As system() does while its command runs.
class InterruptKeysIgnored {
 public:
  // The earlier actions are kept in the members, and the destructor puts them back on whichever
  // path the function is left.
  InterruptKeysIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &interrupt_);
    ::sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~InterruptKeysIgnored() {
    ::sigaction(SIGINT, &interrupt_, nullptr);
    ::sigaction(SIGQUIT, &quit_, nullptr);
  }
  InterruptKeysIgnored(const InterruptKeysIgnored&) = delete;
  InterruptKeysIgnored& operator=(const InterruptKeysIgnored&) = delete;

 private:
  struct sigaction interrupt_ {};
  struct sigaction quit_ {};
};

}  // namespace

PreviewFolder::PreviewFolder() {
  const char* variable = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  path_ = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  // mkdtemp writes over the six X's in place, so path_ holds the real folder name afterwards.
  path_ += "/kavro-edit-preview-XXXXXX";
  // Made and registered as one, for a signal that comes meanwhile.
  const tools::SignalsDeferred deferred;
  if (::mkdtemp(path_.data()) == nullptr) {
    raiseFailure(host::failureForErrno(host::Operation::Open, errno));
  }
  leftovers_.push_back(std::make_unique<tools::SignalLeftover>(path_));
}

PreviewFolder::~PreviewFolder() {
  // The files go first, since rmdir removes only an empty folder. A registered name that was not
  // made, or was renamed away, just fails to unlink, and that is ignored.
  for (const std::string& file : files_) ::unlink(file.c_str());
  ::rmdir(path_.c_str());
}

// A name is listed once: a second bulletin registers NEWS.TXT again and gets the same path back
// without a second entry.
std::string PreviewFolder::registered(const std::string& leaf) {
  std::string file = path_ + "/" + leaf;
  for (const std::string& known : files_) {
    if (known == file) return file;
  }
  files_.push_back(file);
  leftovers_.push_back(std::make_unique<tools::SignalLeftover>(file));
  return file;
}

std::optional<std::string> PreviewFolder::bulletin(std::string_view news, const std::string& leaf,
                                                   std::string& why) {
  const std::string source = registered("NEWS.TXT");
  // The writer asks for kavro.ans; the program's file rules make it in
  // capitals in a folder without one.
  const std::string made = registered("KAVRO.ANS");
  // Both spellings are registered, because the result may stand under either: the rename at the
  // end tries the capitals first, then this one.
  const std::string asked = registered("kavro.ans");
  const std::string kept = registered(leaf);
  {
    host::FileDescriptor file(
        ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!file.isOpen() || !host::writeAll(file.get(), news)) {
      why = std::string(failureMessage(host::failureForErrno(host::Operation::ReadWrite, errno)));
      return std::nullopt;
    }
  }
  // The writer works in the current folder on the program's channels: a
  // child of its own does, so that the tool's folder and channels stay.
  int words[2];
  if (::pipe2(words, O_CLOEXEC) != 0)
    raiseFailure(host::failureForErrno(host::Operation::Start, errno));
  host::FileDescriptor reading(words[0]);
  host::FileDescriptor writing(words[1]);
  // Signals stay deferred from before the fork until the child is registered; otherwise one
  // arriving in between could end the tool with the child unknown to it.
  std::optional<tools::SignalsDeferred> deferred(std::in_place);
  const pid_t child = ::fork();
  if (child == 0) {
    defaultSignals(deferred->previous());
    // The child must not return into the tool's code: both catch clauses stop exceptions here, and
    // _exit skips destructors, or the child's copy of this PreviewFolder would delete the folder
    // under the parent.
    int status = 0;
    try {
      if (::chdir(path_.c_str()) != 0)
        raiseFailure(host::failureForErrno(host::Operation::Open, errno));
      resetNewsRecord();
      generateNewsList(kRunVersion);
    } catch (const RunFailure& failure) {
      host::writeAll(writing.get(), failureMessage(failure.failure));
      status = 1;
    } catch (...) {
      host::writeAll(writing.get(), "Out of memory");
      status = 1;
    }
    ::_exit(status);
  }
  // Saved at once, since the calls before its use may change errno.
  const int forkError = errno;
  std::optional<tools::SignalChild> registeredChild;
  if (child > 0) registeredChild.emplace(child);
  deferred.reset();
  if (child < 0) raiseFailure(host::failureForErrno(host::Operation::Start, forkError));
  // The pipe ends for the reader only when its last writing end is closed, so the parent's goes
  // before the read. Reading comes before waiting, so that a child with much to say is not stuck
  // on a full pipe.
  writing = host::FileDescriptor();
  const std::string said = host::readAll(reading.get()).value_or("");
  const int status = waitFor(child);
  ::unlink(source.c_str());
  if (status != 0) {
    ::unlink(made.c_str());
    ::unlink(asked.c_str());
    // The child's own words win; a child ended by a signal has said nothing, and then its status
    // is put into words.
    why = !said.empty() ? said : howItEnded("the writer", status);
    return std::nullopt;
  }
  // Renaming frees the writer's output name, so a later bulletin under another leaf leaves this
  // one in place.
  if (::rename(made.c_str(), kept.c_str()) != 0 && ::rename(asked.c_str(), kept.c_str()) != 0) {
    why = std::string(failureMessage(host::failureForErrno(host::Operation::ReadWrite, errno)));
    return std::nullopt;
  }
  return kept;
}

std::string showThroughViewer(const std::string& folder,
                              const std::vector<std::string>& arguments) {
  const std::optional<std::string> programs = host::runningProgramFolder();
  if (!programs) return "kavro-view cannot be found: the system does not say where kavro-edit is";
  const std::string viewer = *programs + "/kavro-view";
  // The pointers lead into name and words, which must stay unchanged until execv; words is a copy
  // because argv needs writable characters.
  std::vector<char*> argv;
  std::string name = "kavro-view";
  argv.push_back(name.data());
  std::vector<std::string> words = arguments;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const bool paged = ::isatty(STDOUT_FILENO) != 0;

  // Set before the forks, so the children inherit the ignoring, which would outlast exec;
  // defaultSignals undoes it in them.
  const InterruptKeysIgnored keys;
  // Without a terminal both ends stay -1 and the viewer writes straight to standard output.
  int pipeEnds[2] = {-1, -1};
  if (paged && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    raiseFailure(host::failureForErrno(host::Operation::Start, errno));
  }
  host::FileDescriptor reading(pipeEnds[0]);
  host::FileDescriptor writing(pipeEnds[1]);

  std::optional<tools::SignalsDeferred> deferred(std::in_place);
  const pid_t shown = ::fork();
  if (shown == 0) {
    defaultSignals(deferred->previous());
    // The copy made by dup2 stays open across exec, while the pipe's original ends are closed
    // there by O_CLOEXEC.
    if (paged) ::dup2(writing.get(), STDOUT_FILENO);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execv(viewer.c_str(), argv.data());
    ::_exit(127);
  }
  if (shown < 0) raiseFailure(host::failureForErrno(host::Operation::Start, errno));
  std::optional<tools::SignalChild> registered(std::in_place, shown);
  pid_t pager = -1;
  if (paged) {
    pager = ::fork();
    if (pager == 0) {
      defaultSignals(deferred->previous());
      ::dup2(reading.get(), STDIN_FILENO);
      // The viewer's text is UTF-8 whatever the locale says.
      ::setenv("LESSCHARSET", "utf-8", 1);
      ::execlp("less", "less", "-R", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The program on the terminal is the one a signal ends first.
    if (pager > 0) registered.emplace(pager);
  }
  deferred.reset();
  // With the reading end still open here, the viewer would get no SIGPIPE when less quits early;
  // with the writing end open, less would wait for more text after the viewer is done.
  reading = host::FileDescriptor();
  writing = host::FileDescriptor();
  std::string why;
  if (paged) {
    // When the second fork failed, nobody reads the pipe, so a viewer that writes is ended by
    // SIGPIPE and the wait below still returns.
    const int pagerStatus = pager < 0 ? -1 : waitFor(pager);
    why = pager < 0 ? "less could not be started" : howItEnded("less -R", pagerStatus);
  }
  const int viewerStatus = waitFor(shown);
  // A viewer that the pager's end stopped mid-way showed what was wanted.
  const bool cutShort = paged && WIFSIGNALED(viewerStatus) && WTERMSIG(viewerStatus) == SIGPIPE;
  // A pager's failure is told before the viewer's, which is often only its consequence.
  if (why.empty() && !cutShort) why = howItEnded("kavro-view", viewerStatus);
  return why;
}

}  // namespace kavro::edit
