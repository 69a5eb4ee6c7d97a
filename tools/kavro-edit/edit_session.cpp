#include "kavro-edit/edit_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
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
#include "kavro-edit/edit_target.h"
#include "kavro-edit/editor_command.h"
#include "kavro-edit/operator_prompt.h"
#include "kavro-edit/private_copy.h"
#include "platform/ascii_text.h"
#include "platform/build_variant.h"
#include "platform/failure.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::edit {
namespace {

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

  /// The editor on the copy, once the folders are let go; the exit status
  /// when that ends the edit (the editor failed, or nothing changed), else
  /// the text it left.
  std::optional<int> editInEditor(PrivateCopy& copy, const std::string& before, std::string& text) {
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
    return std::nullopt;
  }

  /// Says why the edited bytes are not installed (characters code page 437
  /// cannot hold, a check a run would fail) and asks what now. For Replace,
  /// `replaced` gets the text with the replacements shown, and without an
  /// empty end after the last record.
  Choice refuseProblems(const PrivateCopy& copy, tools::FromEditor& back,
                        const std::vector<Finding>& findings, bool blocked, std::string& replaced) {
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
      said +=
          wrapped("  The replacements (r) also delete " +
                      check::lineRange(empty.firstLine, empty.lastLine) +
                      " after the last \"/***/\" line: " +
                      (empty.firstLine == empty.lastLine ? "it holds" : "they hold") + " nothing.",
                  4);
    }
    say(stderr, said);
    const Choice choice = ask(canReplace, copy, &back.bytes);
    if (choice == Choice::Replace) {
      std::string bytes = std::move(back.bytes);
      if (tail) bytes.erase(empty.from, empty.length);
      replaced = tools::toEditorText(bytes);
    }
    return choice;
  }

  /// The candidate in the file's place, when the file is still the one the
  /// edit began with and nothing keeps it; the exit status.
  int install(const PrivateCopy& copy, tools::NewFile& candidate) {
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
      candidate.install(target_, original_);
      saying("kavro-edit: " + installedText());
    }
    copy.discard();
    say(stdout, "kavro-edit: " + installedText() + "\n");
    return 0;
  }

  int editLoop(PrivateCopy& copy, const std::string& before, std::string text) {
    bool startEditor = !request_.add;
    for (;;) {
      if (startEditor) {
        if (const std::optional<int> ended = editInEditor(copy, before, text)) return *ended;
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
        const Choice choice = refuseProblems(copy, back, findings, blocked, text);
        if (choice == Choice::Stop) return stop(copy);
        if (choice != Choice::Replace) continue;
        // The copy gets the replacements too, for an edit after the check.
        // Then a round of its own.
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
      return install(copy, *candidate);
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
