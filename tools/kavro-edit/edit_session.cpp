#include "kavro-edit/edit_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "checks/compile_check.h"
#include "checks/findings.h"
#include "common/editor_text.h"
#include "common/file_install.h"
#include "common/news_folder_lock.h"
#include "common/tool_signals.h"
#include "common/visible_text.h"
#include "display_file/splice_names.h"
#include "kavro-edit/bulletin_preview.h"
#include "kavro-edit/candidate_check.h"
#include "kavro-edit/editor_command.h"
#include "platform/ascii_text.h"
#include "platform/build_variant.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::edit {
namespace {

void say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

/// The folder a path is in, as its absolute name where it has one.
std::string realFolderOf(std::string_view path) {
  const std::string folder = folderOf(path);
  char real[PATH_MAX];
  return ::realpath(folder.c_str(), real) != nullptr ? std::string(real) : folder;
}

/// The writer locks of the folders an edit reads and installs in: the one
/// its name is in, and the file's own where a link leads to another.
class FolderLocks {
 public:
  explicit FolderLocks(bool noWait) : noWait_(noWait) {}

  void take(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
      if (std::find(taken_.begin(), taken_.end(), folder) != taken_.end()) continue;
      locks_.push_back(tools::lockNewsFolder("kavro-edit", folder, noWait_));
      taken_.push_back(folder);
    }
  }
  void release() {
    locks_.clear();
    taken_.clear();
  }
  bool held() const { return !locks_.empty(); }

 private:
  bool noWait_;
  std::vector<host::FolderLock> locks_;
  std::vector<std::string> taken_;
};

/// The operator's copy in $TMPDIR (or /tmp), readable by the owner alone.
/// Kept unless discarded, so that no edit is ever lost.
class PrivateCopy {
 public:
  PrivateCopy(std::string_view leaf, std::string_view text) {
    const char* variable = std::getenv("TMPDIR");
    const bool named = variable != nullptr && *variable != '\0';
    const std::string folder = named ? variable : "/tmp";
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "-" + string.
    std::string suffix = "-";
    suffix += leaf;
    path_ = folder;
    path_ += "/kavro-edit-XXXXXX";
    path_ += suffix;
    // Made and registered as one, for a signal that comes meanwhile.
    const tools::SignalsDeferred deferred;
    host::FileDescriptor made(
        ::mkostemps(path_.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    if (!made.isOpen()) {
      const int error = errno;
      std::string why = "the private copy cannot be made in " + tools::visibleText(folder);
      if (named) why += " (TMPDIR)";
      why += error == ENOENT || error == ENOTDIR
                 ? ": it is not a folder that exists"
                 : ": " + std::string(
                              failureMessage(host::failureForErrno(host::Operation::Open, error)));
      throw std::runtime_error(why);
    }
    made.close();
    leftover_ = std::make_unique<tools::SignalLeftover>(path_);
    write(text);
  }

  /// From now on the copy is the operator's: the editor may save work in
  /// it, and its recovery files name it. A signal keeps it.
  void handOver() { leftover_.reset(); }

  const std::string& path() const { return path_; }

  void write(std::string_view text) const {
    host::FileDescriptor file = host::openExistingFile(path_, host::Access::Write);
    bool written =
        file.isOpen() && host::cutToEmpty(file.get()) && host::writeAll(file.get(), text);
    const int error = errno;
    if (file.isOpen() && !file.close()) written = false;
    if (!written) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, error));
  }

  std::string read() const {
    std::optional<std::string> text = host::readWholeFile(path_);
    if (!text && errno == ENOENT) throw std::runtime_error("the editor removed its copy " + path_);
    if (!text) raiseFailure(host::failureForErrno(host::Operation::Open, errno));
    return *text;
  }

  bool exists() const { return ::access(path_.c_str(), F_OK) == 0; }

  void discard() const { ::unlink(path_.c_str()); }

 private:
  std::string path_;
  // Until handed over, a signal removes the copy.
  std::unique_ptr<tools::SignalLeftover> leftover_;
};

std::string describeCharacters(const std::vector<tools::TextProblem>& problems,
                               std::string_view name) {
  std::string out;
  const std::string shown = tools::visibleText(name);
  for (const tools::TextProblem& problem : problems) {
    out += wrapped("  " + shown + " " + tools::describeProblem(problem), 6);
  }
  return out;
}

/// What keeps the characters from the file, in a few words.
std::string whatCharacters(const std::vector<tools::TextProblem>& problems) {
  const bool one = problems.size() == 1;
  const bool controls =
      std::all_of(problems.begin(), problems.end(),
                  [](const tools::TextProblem& p) { return p.controlByte.has_value(); });
  const bool noForm =
      std::none_of(problems.begin(), problems.end(),
                   [](const tools::TextProblem& p) { return p.controlByte.has_value(); });
  if (controls) {
    return one ? "this character stands for a control byte in code page 437"
               : "these characters stand for control bytes in code page 437";
  }
  return "code page 437 cannot hold " + std::string(one ? "this character" : "these characters") +
         (noForm ? "" : " as text");
}

enum class Choice { EditAgain, Replace, Stop, View, Differences };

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
Choice choose(bool interactive, bool canReplace, bool canShow, std::string_view onStop) {
  if (!interactive) return Choice::Stop;
  StopOnSignals signals(onStop);
  for (;;) {
    // On a line of its own: the question stays within 80 columns.
    say(stderr, std::string(canShow ? "See first: v = the bulletin this edit gives, d = the rows "
                                      "it changes in it.\n"
                                    : "") +
                    "What now? e = edit again, " +
                    (canReplace ? "r = take the replacements, " : "") + "s = stop; then Enter: ");
    char line[256];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
      say(stderr, "\n");
      return Choice::Stop;
    }
    const char answer = line[0] == '\n' ? 'e' : line[0];
    if (answer == 'e' || answer == 'E') return Choice::EditAgain;
    if (answer == 's' || answer == 'S' || answer == 'q' || answer == 'Q') return Choice::Stop;
    if (canReplace && (answer == 'r' || answer == 'R')) return Choice::Replace;
    if (canShow && (answer == 'v' || answer == 'V')) return Choice::View;
    if (canShow && (answer == 'd' || answer == 'D')) return Choice::Differences;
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

/// The item's body: from standard input, or typed in the editor at a
/// terminal, in a copy of its own that stays until the whole file's copy
/// holds it.
std::optional<std::string> itemBody(bool interactive, const std::string& editor,
                                    std::optional<PrivateCopy>& typed) {
  if (!interactive) {
    std::string body;
    char block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) body.append(block, got);
    return withLineFeeds(std::move(body));
  }
  typed.emplace("ITEM.TXT", "");
  typed->handOver();
  const tools::SignalLine line("kavro-edit: nothing written. The text is kept in " + typed->path());
  const std::string how = runEditor(editor, typed->path());
  if (!how.empty()) {
    say(stderr,
        "kavro-edit: " + how + "; nothing written. The text is kept in " + typed->path() + "\n");
    return std::nullopt;
  }
  // Enter pressed after the last line gives nothing to the item.
  return tools::withoutEmptyEnd(withLineFeeds(typed->read()));
}

bool isOwnGroup(gid_t group) {
  if (group == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(0, count), group) !=
         groups.begin() + std::max(0, count);
}

/// What keeps a new file from taking the existing one's place as it is:
/// its owner's write bit clear, a second name (a hard link, which a rename
/// parts from the new text), an owner or group this user cannot give a new
/// file. Empty when nothing does, and for a file that is not there.
std::string keepingHindrance(const std::string& path, bool meanwhile) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  if ((info.st_mode & S_IWUSR) == 0) {
    return meanwhile ? "was made read-only" : "is read-only (its owner may not write it)";
  }
  if (info.st_nlink > 1) {
    return "has " + std::to_string(info.st_nlink) +
           " names (hard links), which a new file would part: the others would keep the old "
           "text (a symbolic link in their place keeps them together)";
  }
  if (::geteuid() != 0 && info.st_uid != ::geteuid()) {
    return "belongs to another user (uid " + std::to_string(info.st_uid) +
           "), whom a new file could not keep as its owner";
  }
  if (::geteuid() != 0 && !isOwnGroup(info.st_gid)) {
    return "belongs to a group this user is not in (gid " + std::to_string(info.st_gid) +
           "), which a new file could not keep";
  }
  return "";
}

/// The target, unless a hindrance keeps the edit from being installed.
tools::InstallTarget refusingHindrances(tools::InstallTarget target) {
  const std::string why = keepingHindrance(target.path, false);
  if (!why.empty())
    throw tools::InstallRefusal{target.shownName, why, Failure::PathFileAccessError};
  return target;
}

/// The file an edit replaces and its bytes, read under the folders' locks.
struct Original {
  tools::InstallTarget target;
  std::string bytes;
  std::vector<std::string> folders;  ///< whose locks the install takes
};

Original readOriginal(std::string_view name, FolderLocks& locks) {
  Original original;
  original.folders.push_back(realFolderOf(name));
  locks.take(original.folders);
  original.target = refusingHindrances(tools::lookUpInstallTarget(name));
  original.folders.push_back(folderOf(original.target.path));
  locks.take(original.folders);
  if (original.target.exists) {
    std::optional<std::string> bytes = host::readWholeFile(original.target.path);
    if (!bytes) raiseFailure(host::failureForErrno(host::Operation::Open, errno));
    original.bytes = std::move(*bytes);
  }
  return original;
}

class EditSession {
 public:
  EditSession(const EditRequest& request, Original original)
      : request_(request),
        target_(std::move(original.target)),
        original_(std::move(original.bytes)),
        folders_(std::move(original.folders)),
        kind_(sourceKindOf(target_.path)),
        name_(tools::visibleText(target_.shownName)),
        editor_(editorCommand()),
        interactive_(::isatty(STDIN_FILENO) == 1),
        locks_(request.noWait) {}

  int run() {
    std::string before = tools::toEditorText(original_);
    std::string text = before;
    std::optional<PrivateCopy> typed;
    if (request_.add) {
      std::optional<std::string> body = itemBody(interactive_, editor_, typed);
      if (!body) return 1;
      if (const std::optional<std::size_t> line = tools::terminatorLineIn(*body)) {
        say(stderr, "kavro-edit: line " + std::to_string(*line) +
                        " of the item's body begins with \"/***/\", which would end the record "
                        "there and make the rest a record of its own; nothing written." +
                        (typed ? " The text is kept in " + typed->path() : "") + "\n");
        return 1;
      }
      // The item goes into the file as it is now, which the lock keeps so
      // until the install, or until the operator is asked.
      Original now;
      try {
        now = readOriginal(request_.name, locks_);
      } catch (...) {
        // Whatever ends the edit here, the typed text stays for the operator.
        if (typed) say(stderr, "kavro-edit: the item's text is kept in " + typed->path() + "\n");
        throw;
      }
      target_ = std::move(now.target);
      original_ = std::move(now.bytes);
      folders_ = std::move(now.folders);
      before = tools::toEditorText(original_);
      const std::string dateLine =
          tools::dateLineFor(request_.date.value_or(tools::today()), firstLine());
      text = tools::withItem(before, {tools::toEditorText(dateLine), request_.title, *body},
                             request_.last);
    }
    PrivateCopy copy(leafOf(target_.path), text);
    saying("kavro-edit: " + name_ + " stays as it was.");
    if (typed) typed->discard();
    try {
      return editLoop(copy, before, text);
    } catch (const tools::ToolExit&) {
      say(stderr, stopText(copy));
      throw;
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

  /// What a signal that ends the edit from now on says.
  void saying(std::string_view line) {
    line_.reset();
    line_.emplace(line.ends_with('\n') ? line.substr(0, line.size() - 1) : line);
  }

  std::string installedText() const {
    return name_ + (target_.exists ? " installed; the previous file is kept as " +
                                         tools::visibleText(target_.backupShownName) + "."
                                   : " made.");
  }

  static std::string kept(const PrivateCopy& copy) {
    return copy.exists() ? " The edited copy is kept in " + copy.path() : "";
  }

  int keep(const PrivateCopy& copy, std::string_view why) const {
    say(stderr,
        "kavro-edit: " + std::string(why) + "; " + name_ + " stays as it was." + kept(copy) + "\n");
    return 1;
  }

  std::string stopText(const PrivateCopy& copy) const {
    return "kavro-edit: " + name_ + " stays as it was." + kept(copy) + "\n";
  }

  int stop(const PrivateCopy& copy) const {
    say(stderr, stopText(copy));
    return 1;
  }

  /// The compiler's words on the edited header.mec or footer.mec in a run
  /// of the folder's compiler, when it reports errors; nothing when it takes
  /// the file, or cannot be started (no tool file, a run that ends before).
  std::optional<std::string> compileRefusal(const std::string& candidatePath) const {
    const std::string leaf = asciiLower(leafOf(target_.shownName));
    if (leaf != splice::kHeaderFile && leaf != splice::kFooterFile) return std::nullopt;
    const std::string folder = folderOf(target_.path) + "/";
    const BuildVariant* program = nullptr;
    for (const BuildVariant* variant : {&dosVariant(), &os2Variant()}) {
      if (program == nullptr && host::lookUp(folder + compilerFile(*variant)).file) {
        program = variant;
      }
    }
    if (program == nullptr) return std::nullopt;
    const check::CompileCheck compiled =
        check::compileStatements(folder, *program, {leaf, candidatePath});
    if (compiled.problem || compiled.earlierEnd || !compiled.passedBy.empty()) return std::nullopt;
    if (!compiled.failed()) return std::nullopt;
    return check::formatCompileCheck(compiled);
  }

  /// At a terminal the operator's answer, the folders let go meanwhile.
  Choice ask(bool canReplace, const PrivateCopy& copy, const std::string* edited = nullptr) {
    locks_.release();
    // A news edit's bulletin can be seen first; a statement file has none.
    const bool canShow = kind_ == SourceKind::News && edited != nullptr;
    for (;;) {
      const Choice choice = choose(interactive_, canReplace, canShow, stopText(copy));
      if (choice != Choice::View && choice != Choice::Differences) return choice;
      show(choice, *edited);
    }
  }

  /// The bulletin the edit would give, or the rows it changes in the one
  /// the file as it is gives, made by the run's writer in a private folder.
  void show(Choice choice, std::string_view edited) const {
    std::string why;
    try {
      PreviewFolder folder;
      std::vector<std::string> arguments;
      if (choice == Choice::Differences) {
        std::optional<std::string> before = folder.bulletin(original_, "OLD.ANS", why);
        if (!before) why = "the file as it is: " + why;
        std::optional<std::string> after;
        if (before) after = folder.bulletin(edited, "NEW.ANS", why);
        if (before && after) arguments = {"--diff", "OLD.ANS", "NEW.ANS"};
      } else if (folder.bulletin(edited, "NEW.ANS", why)) {
        arguments = {"NEW.ANS"};
      }
      if (!arguments.empty()) why = showThroughViewer(folder.path(), arguments);
    } catch (const RunFailure& failure) {
      why = failureMessage(failure.failure);
    }
    if (!why.empty()) {
      say(stderr, wrapped("kavro-edit: the bulletin cannot be shown: " + why + ".", 2));
    }
  }

  int editLoop(PrivateCopy& copy, const std::string& before, std::string text) {
    bool startEditor = !request_.add;
    for (;;) {
      if (startEditor) {
        locks_.release();
        copy.handOver();
        saying(stopText(copy));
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

      tools::FromEditor back = tools::fromEditedText(text, before);
      // The checker reads the file as it would be with the replacements, so
      // that everything in the way is said in one round.
      std::optional<tools::NewFile> candidate(std::in_place, target_, back.bytes);
      std::vector<Finding> findings = checkCandidate(candidate->path(), kind_, target_.shownName);
      const bool blocked =
          std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.blocks; });
      if (!back.problems.empty() || blocked) {
        candidate.reset();
        // Copied out of the optional: GCC 12 warns falsely on its fields.
        const std::optional<tools::EmptyTail> found =
            kind_ == SourceKind::News ? tools::emptyTailOf(back.bytes) : std::nullopt;
        const bool tail = found.has_value();
        const tools::EmptyTail empty = found.value_or(tools::EmptyTail{});
        const bool canReplace =
            std::all_of(back.problems.begin(), back.problems.end(),
                        [](const tools::TextProblem& p) { return !p.suggestion.empty(); }) &&
            (!back.problems.empty() || tail);
        std::string why;
        if (!back.problems.empty()) why = whatCharacters(back.problems);
        if (blocked) {
          why += why.empty() ? "the checker finds that a run would fail with it"
                             : ", and the checker finds that a run would fail with it";
        }
        std::string said = wrapped("kavro-edit: " + name_ + " is not installed: " + why + ".", 2) +
                           describeCharacters(back.problems, target_.shownName) +
                           describeFindings(findings, target_.shownName);
        if (tail && canReplace) {
          said += wrapped("  The replacements (r) also delete " +
                              check::lineRange(empty.firstLine, empty.lastLine) +
                              " after the last \"/***/\" line: " +
                              (empty.firstLine == empty.lastLine ? "it holds" : "they hold") +
                              " nothing.",
                          4);
        }
        say(stderr, said);
        const Choice choice = ask(canReplace, copy, &back.bytes);
        if (choice == Choice::Stop) return stop(copy);
        if (choice != Choice::Replace) continue;
        // The bytes hold the replacements shown; the copy gets them too, for
        // an edit after the check. Then a round of its own.
        std::string bytes = std::move(back.bytes);
        if (tail) bytes.erase(empty.from, empty.length);
        text = tools::toEditorText(bytes);
        copy.write(text);
        startEditor = false;
        continue;
      }
      // A statement file goes in only once the board's compiler
      // takes it, where the folder's compiler can be started.
      if (std::optional<std::string> said = compileRefusal(candidate->path())) {
        candidate.reset();
        say(stderr, wrapped("kavro-edit: " + name_ +
                                " is not installed: the folder's compiler reports errors with it.",
                            2) +
                        *said);
        if (ask(false, copy) == Choice::Stop) return stop(copy);
        continue;
      }
      // Warnings do not keep the file out; they are said before it goes in.
      if (!findings.empty()) say(stdout, describeFindings(findings, target_.shownName));

      // Whether the file is still the one the edit began with, and the
      // install, are one step for the other writers.
      locks_.take(folders_);
      std::optional<std::string> now = host::readWholeFile(target_.path);
      if (target_.exists ? now != original_ : now.has_value()) {
        say(stderr, "kavro-edit: " + name_ + " was changed by someone else during the edit.\n");
        return stop(copy);
      }
      if (const std::string why = keepingHindrance(target_.path, true); !why.empty()) {
        say(stderr, wrapped("kavro-edit: during the edit " + name_ + " " + why + ".", 2));
        return stop(copy);
      }
      {
        // Installed and said so, as one for a signal.
        const tools::SignalsDeferred deferred;
        candidate->install(target_, original_);
        saying("kavro-edit: " + installedText());
      }
      copy.discard();
      say(stdout, "kavro-edit: " + installedText() + "\n");
      return 0;
    }
  }

  const EditRequest& request_;
  tools::InstallTarget target_;
  std::string original_;
  std::vector<std::string> folders_;
  SourceKind kind_;
  std::string name_;
  std::string editor_;
  bool interactive_;
  FolderLocks locks_;
  std::optional<tools::SignalLine> line_;
};

int refused(const tools::InstallRefusal& refusal) {
  say(stderr, wrapped("kavro-edit: " + tools::visibleText(refusal.name) + " " + refusal.why +
                          "; nothing edited.",
                      2));
  return 1;
}

}  // namespace

int runEdit(const EditRequest& request) {
  const tools::SignalLine line("kavro-edit: " + tools::visibleText(request.name) +
                               " stays as it was.");
  Original original;
  try {
    // What stands in the way is said before any editor opens; an item's
    // body comes first, and the file is read for it only afterwards.
    if (request.add) {
      original.target = refusingHindrances(tools::lookUpInstallTarget(request.name));
    } else {
      FolderLocks locks(request.noWait);
      original = readOriginal(request.name, locks);
    }
  } catch (const tools::InstallRefusal& refusal) {
    return refused(refusal);
  } catch (const RunFailure& failure) {
    say(stderr, "kavro-edit: " + tools::visibleText(request.name) + ": " +
                    std::string(failureMessage(failure.failure)) + "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    say(stderr, "kavro-edit: " + tools::visibleText(request.name) + ": Out of memory\n");
    return 1;
  }
  std::string why;
  try {
    return EditSession(request, std::move(original)).run();
  } catch (const tools::InstallRefusal& refusal) {
    return refused(refusal);
  } catch (...) {
    why = tools::whatWentWrong(std::current_exception());
  }
  say(stderr,
      "kavro-edit: " + why + "; " + tools::visibleText(request.name) + " stays as it was.\n");
  return 1;
}

}  // namespace kavro::edit
