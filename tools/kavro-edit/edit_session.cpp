#include "kavro-edit/edit_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "common/editor_text.h"
#include "common/file_install.h"
#include "kavro-check/visible_text.h"
#include "kavro-edit/candidate_check.h"
#include "kavro-edit/editor_command.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"

namespace kavro::edit {
namespace {

void say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string leafOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

/// Whole contents of a file by its path; nullopt (errno set) when it cannot be read.
std::optional<std::string> readWhole(const std::string& path) {
  host::FileDescriptor file(host::openExistingFile(path, host::Access::Read));
  if (!file.isOpen()) return std::nullopt;
  std::string bytes;
  char block[65536];
  long got = 0;
  while ((got = host::readBlock(file.get(), block, sizeof block)) > 0) {
    bytes.append(block, static_cast<std::size_t>(got));
  }
  if (got < 0) return std::nullopt;  // errno as the read left it
  return bytes;
}

/// The operator's copy in $TMPDIR (or /tmp), readable by the owner alone.
/// Kept unless discarded, so that no edit is ever lost.
class PrivateCopy {
 public:
  PrivateCopy(std::string_view leaf, std::string_view text) {
    const char* folder = std::getenv("TMPDIR");
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "-" + string.
    std::string suffix = "-";
    suffix += leaf;
    path_ = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    path_ += "/kavro-edit-XXXXXX";
    path_ += suffix;
    host::FileDescriptor made(
        ::mkostemps(path_.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    if (!made.isOpen()) raiseFailure(host::failureForErrno(host::Operation::Open, errno));
    made.close();
    write(text);
  }

  const std::string& path() const { return path_; }

  void write(std::string_view text) const {
    host::FileDescriptor file(host::openExistingFile(path_, host::Access::Write));
    bool written = file.isOpen() && host::cutToEmpty(file.get());
    while (written && !text.empty()) {
      long put = host::writeBlock(file.get(), text.data(), text.size());
      written = put > 0;
      if (put == 0) errno = ENOSPC;
      if (written) text.remove_prefix(static_cast<std::size_t>(put));
    }
    const int error = errno;
    if (file.isOpen() && !file.close()) written = false;
    if (!written) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, error));
  }

  std::string read() const {
    std::optional<std::string> text = readWhole(path_);
    if (!text) raiseFailure(host::failureForErrno(host::Operation::Open, errno));
    return *text;
  }

  void discard() const { ::unlink(path_.c_str()); }

 private:
  std::string path_;
};

std::string describeCharacters(const std::vector<tools::TextProblem>& problems,
                               std::string_view name) {
  std::string out;
  const std::string shown = check::visibleText(name);
  for (const tools::TextProblem& problem : problems) {
    out += "  " + shown + " " + tools::describeProblem(problem) + "\n";
  }
  return out;
}

enum class Choice { EditAgain, Replace, Stop };

// What a signal during the wait for the operator's answer writes before the
// edit ends; a plain buffer, as a handler may only write(2) it.
char stopMessage[8192];
std::size_t stopLength = 0;

extern "C" void stopOnSignal(int) {
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, stopMessage, stopLength);
  ::_exit(1);
}

/// Ctrl-C, a hang-up or a kill at the question ends the edit as a stop does.
class StopOnSignals {
 public:
  explicit StopOnSignals(std::string_view message) {
    // After the question's unfinished line.
    stopMessage[0] = '\n';
    stopLength = 1 + std::min(message.size(), sizeof stopMessage - 1);
    std::copy_n(message.data(), stopLength - 1, stopMessage + 1);
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &old_[i]);
  }
  ~StopOnSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals{SIGINT, SIGQUIT, SIGHUP, SIGTERM};
  std::array<struct sigaction, 4> old_{};
};

/// At a terminal the operator's answer; without one the edit stops. A
/// signal meanwhile writes the stop's message and ends the edit.
Choice choose(bool interactive, bool canReplace, std::string_view onStop) {
  if (!interactive) return Choice::Stop;
  StopOnSignals signals(onStop);
  for (;;) {
    say(stderr, std::string("What now? e = edit again, ") +
                    (canReplace ? "r = take the replacements, " : "") + "s = stop: ");
    char line[256];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
      say(stderr, "\n");
      return Choice::Stop;
    }
    const char answer = line[0] == '\n' ? 'e' : line[0];
    if (answer == 'e' || answer == 'E') return Choice::EditAgain;
    if (answer == 's' || answer == 'S' || answer == 'q' || answer == 'Q') return Choice::Stop;
    if (canReplace && (answer == 'r' || answer == 'R')) return Choice::Replace;
  }
}

/// LF for CR LF: a body from a file written for the board ends its lines so.
std::string withLineFeeds(std::string text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
  return text;
}

/// The item's body: from standard input, or typed in the editor at a terminal.
std::optional<std::string> itemBody(bool interactive, const std::string& editor) {
  if (!interactive) {
    std::string body;
    char block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) body.append(block, got);
    return withLineFeeds(std::move(body));
  }
  PrivateCopy item("ITEM.TXT", "");
  const std::string how = runEditor(editor, item.path());
  if (!how.empty()) {
    say(stderr,
        "kavro-edit: " + how + "; nothing written. The text is kept in " + item.path() + "\n");
    return std::nullopt;
  }
  std::string body = item.read();
  item.discard();
  return withLineFeeds(std::move(body));
}

class EditSession {
 public:
  EditSession(const EditRequest& request, tools::InstallTarget target, std::string original)
      : request_(request),
        target_(std::move(target)),
        original_(std::move(original)),
        kind_(sourceKindOf(target_.path)),
        name_(check::visibleText(target_.shownName)),
        editor_(editorCommand()),
        interactive_(::isatty(STDIN_FILENO) == 1) {}

  int run() {
    const std::string before = tools::toEditorText(original_);
    std::string text = before;
    if (request_.add) {
      std::optional<std::string> body = itemBody(interactive_, editor_);
      if (!body) return 1;
      const std::string dateLine = dateLineFor(request_.date.value_or(today()), firstLine());
      text =
          withItem(before, {tools::toEditorText(dateLine), request_.title, *body}, request_.last);
    }
    PrivateCopy copy(leafOf(target_.path), text);
    try {
      return editLoop(copy, before, text);
    } catch (const RunFailure& failure) {
      return keep(copy, failureMessage(failure.failure));
    } catch (const std::bad_alloc&) {
      return keep(copy, "Out of memory");
    } catch (const std::exception& error) {
      return keep(copy, error.what());
    }
  }

 private:
  std::string firstLine() const { return original_.substr(0, original_.find_first_of("\r\n")); }

  int keep(const PrivateCopy& copy, std::string_view why) const {
    say(stderr, "kavro-edit: " + std::string(why) + "; " + name_ +
                    " stays as it was. The edited copy is kept in " + copy.path() + "\n");
    return 1;
  }

  std::string stopText(const PrivateCopy& copy) const {
    return "kavro-edit: " + name_ + " stays as it was. The edited copy is kept in " + copy.path() +
           "\n";
  }

  int stop(const PrivateCopy& copy) const {
    say(stderr, stopText(copy));
    return 1;
  }

  int editLoop(const PrivateCopy& copy, const std::string& before, std::string text) {
    bool startEditor = !request_.add;
    for (;;) {
      if (startEditor) {
        const std::string how = runEditor(editor_, copy.path());
        if (!how.empty()) {
          say(stderr, "kavro-edit: " + how + ".\n");
          return stop(copy);
        }
        text = copy.read();
        if (text == before) {
          copy.discard();
          say(stdout, "kavro-edit: " + name_ + ": no changes; nothing written.\n");
          return 0;
        }
      }
      startEditor = true;

      tools::FromEditor back = tools::fromEditorText(text);
      if (!back.problems.empty()) {
        bool canReplace = true;
        for (const tools::TextProblem& p : back.problems)
          canReplace = canReplace && !p.suggestion.empty();
        say(stderr, "kavro-edit: " + name_ + " is not installed: code page 437 cannot hold " +
                        (back.problems.size() == 1 ? "this character" : "these characters") +
                        ".\n" + describeCharacters(back.problems, target_.shownName));
        const Choice choice = choose(interactive_, canReplace, stopText(copy));
        if (choice == Choice::Stop) return stop(copy);
        if (choice != Choice::Replace) continue;
        // The bytes hold the replacements shown; the copy gets them too, for
        // an edit after the check.
        text = tools::toEditorText(back.bytes);
        copy.write(text);
      }

      tools::NewFile candidate(target_, back.bytes);
      std::vector<Finding> findings = checkCandidate(candidate.path(), kind_, target_.shownName);
      bool blocked = false;
      for (const Finding& f : findings) blocked = blocked || f.blocks;
      if (blocked) {
        say(stderr, "kavro-edit: " + name_ +
                        " is not installed: the checker finds that a run would fail with it.\n" +
                        describeFindings(findings, target_.shownName));
        if (choose(interactive_, false, stopText(copy)) == Choice::Stop) return stop(copy);
        continue;
      }

      std::optional<std::string> now = readWhole(target_.path);
      if (target_.exists ? now != original_ : now.has_value()) {
        say(stderr, "kavro-edit: " + name_ + " was changed by someone else during the edit.\n");
        return stop(copy);
      }
      candidate.install(target_, original_);
      copy.discard();
      if (!findings.empty()) say(stdout, describeFindings(findings, target_.shownName));
      say(stdout, "kavro-edit: " + name_ +
                      (target_.exists ? " installed; the previous file is kept as " +
                                            check::visibleText(target_.backupShownName) + ".\n"
                                      : " made.\n"));
      return 0;
    }
  }

  const EditRequest& request_;
  tools::InstallTarget target_;
  std::string original_;
  SourceKind kind_;
  std::string name_;
  std::string editor_;
  bool interactive_;
};

}  // namespace

int runEdit(const EditRequest& request) {
  tools::InstallTarget target;
  std::string original;
  try {
    target = tools::findInstallTarget(request.name);
    if (target.exists) {
      std::optional<std::string> bytes = readWhole(target.path);
      if (!bytes) raiseFailure(host::failureForErrno(host::Operation::Open, errno));
      original = std::move(*bytes);
    }
  } catch (const RunFailure& failure) {
    say(stderr, "kavro-edit: " + check::visibleText(request.name) + ": " +
                    std::string(failureMessage(failure.failure)) + "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    say(stderr, "kavro-edit: " + check::visibleText(request.name) + ": Out of memory\n");
    return 1;
  }
  std::string why;
  try {
    return EditSession(request, std::move(target), std::move(original)).run();
  } catch (const RunFailure& failure) {
    why = failureMessage(failure.failure);
  } catch (const std::bad_alloc&) {
    why = "Out of memory";
  } catch (const std::exception& error) {
    why = error.what();
  }
  say(stderr,
      "kavro-edit: " + why + "; " + check::visibleText(request.name) + " stays as it was.\n");
  return 1;
}

}  // namespace kavro::edit
