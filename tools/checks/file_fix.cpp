#include "checks/file_fix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/editor_text.h"
#include "common/file_install.h"
#include "common/visible_text.h"
#include "console/cp437.h"
#include "display_file/splice_names.h"
#include "news/news_reader.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::check {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::size_t kBlock = std::size_t{1} << 16;

/// Whether a UTF-8 step at the end of a block may be a sequence that the
/// next block completes.
bool cutOff(const tools::Utf8Step& step, std::string_view text, bool final) {
  return !final && step.malformed && step.length == text.size();
}

/// Whether the whole file is UTF-8 with a byte of 0x80 or more, read block
/// by block; where the first bytes that are not UTF-8 stand; and whether it
/// looks like code page 437 box drawing all the same: CR LF line ends, and
/// every byte of 0x80 or more a line, box or block glyph there (0xB0-0xDF),
/// as "┬┐" (0xC2 0xBF) is, which UTF-8 reads as "¿".
class Utf8Scan {
 public:
  void feed(std::string_view block, bool final) {
    for (char c : block) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80 && (byte < 0xB0 || byte > 0xDF)) boxGlyphsOnly_ = false;
      if (c == '\n') {
        lineEnds_ += previous_ == '\r' ? 1 : 0;
        crLfOnly_ = crLfOnly_ && previous_ == '\r';
      } else if (previous_ == '\r') {
        crLfOnly_ = false;
      }
      previous_ = c;
    }
    if (final && previous_ == '\r') crLfOnly_ = false;
    if (!valid_) return;
    const std::string joined = carry_ + std::string(block);
    std::string_view text = joined;
    carry_.clear();
    while (!text.empty()) {
      const tools::Utf8Step step = tools::nextUtf8(text);
      if (cutOff(step, text, final)) {
        carry_ = std::string(text);
        return;
      }
      if (step.malformed) {
        valid_ = false;
        return;
      }
      if (step.length > 1 && !high_) example_ = std::string(text.substr(0, step.length));
      high_ = high_ || step.length > 1;
      if (step.character == '\n') {
        ++line_;
        column_ = 1;
      } else {
        ++column_;
      }
      text.remove_prefix(step.length);
    }
  }
  /// Valid UTF-8 with a byte of 0x80 or more, which code page 437 box
  /// drawing may be as well.
  bool couldBeUtf8() const { return valid_ && high_; }
  bool looksLikeBoxDrawing() const { return crLfOnly_ && lineEnds_ > 0 && boxGlyphsOnly_; }
  bool readsAsUtf8(MendRules::From from) const {
    switch (from) {
      case MendRules::From::Utf8:
        return couldBeUtf8();
      case MendRules::From::Cp437:
        return false;
      case MendRules::From::Guess:
        break;
    }
    return couldBeUtf8() && !looksLikeBoxDrawing();
  }
  bool valid() const { return valid_; }
  long line() const { return line_; }
  long column() const { return column_; }
  const std::string& example() const { return example_; }

 private:
  std::string carry_;
  bool valid_ = true;
  bool high_ = false;
  long line_ = 1;
  long column_ = 1;
  char previous_ = 0;
  bool crLfOnly_ = true;
  long lineEnds_ = 0;
  bool boxGlyphsOnly_ = true;
  std::string example_;  ///< the first character of 0x80 or more, in UTF-8
};

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string place(long line, long column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

std::string quoted(char32_t character, std::string_view utf8) {
  std::string text = "\"";
  text += utf8;
  text += "\" (U+" + hex(static_cast<unsigned>(character), 4) + ")";
  return text;
}

// Mends the file block by block: what a block ends with that the next may
// complete (a CR, a cut UTF-8 sequence) waits for it, and 0x1A bytes wait to
// see whether they close the file.
class Mender {
 public:
  Mender(bool utf8, const MendRules& rules)
      : dropEmpty_(rules.newsSource), replace_(rules.replace) {
    result_.readAsUtf8 = utf8;
  }

  /// Appends the block's mended bytes to out.
  void feed(std::string_view block, bool final, std::string& out) {
    const std::string joined = carry_ + std::string(block);
    std::string_view text = joined;
    carry_.clear();
    if (atStart_ && result_.readAsUtf8) {
      if (!final && text.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(text)) {
        carry_ = std::string(text);
        return;
      }
      if (text.starts_with(kByteOrderMark)) {
        change(1, 1, [] { return std::string("the byte-order mark removed"); });
        text.remove_prefix(kByteOrderMark.size());
      }
    }
    atStart_ = false;
    while (!text.empty()) {
      const char c = text.front();
      if (c == '\x1A') {
        ++endMarks_;
        text.remove_prefix(1);
        continue;
      }
      if (c == '\r' && text.size() == 1 && !final) break;  // LF or not: the next block says
      if (endMarks_ > 0) {
        // Not the file's end after all: bytes of its line.
        put(std::string(static_cast<std::size_t>(endMarks_), '\x1A'), out);
        column_ += endMarks_ - 1;
        endMarks_ = 0;
      }
      if (c == '\r' && text.size() > 1 && text[1] == '\n') {
        closeLine(out);
        text.remove_prefix(2);
        nextLine();
      } else if (c == '\r' || c == '\n') {
        lineEnd(c == '\n' ? "the line end LF made CR LF" : "the line end CR made CR LF", out);
        text.remove_prefix(1);
      } else if (result_.readAsUtf8 && static_cast<unsigned char>(c) >= 0x80) {
        const tools::Utf8Step step = tools::nextUtf8(text);
        if (cutOff(step, text, final)) break;
        character(step, text.substr(0, step.length), out);
        text.remove_prefix(step.length);
      } else {
        put(std::string_view(&c, 1), out);
        text.remove_prefix(1);
      }
    }
    carry_ = std::string(text);
    if (final) finish(out);
  }

  MendedFile result() {
    endRun();
    // In the order of the file, a run of line ends first at its first line;
    // each list holds the first of its kind, so the first of both are here.
    auto& changes = result_.changes;
    changes.insert(changes.begin(), lineEnds_.begin(), lineEnds_.end());
    std::stable_sort(changes.begin(), changes.end(),
                     [](const FixChange& a, const FixChange& b) { return a.line < b.line; });
    if (changes.size() > kListedPerFile) changes.resize(kListedPerFile);
    result_.unlistedChanges = changeCount_ + runCount_ - static_cast<long>(changes.size());
    return std::move(result_);
  }

 private:
  // A DOS end-of-file mark stays the last; the last line's end goes before it.
  void finish(std::string& out) {
    if (lineOpen_) {
      out += "\r\n";
      change(line_, 0, [] { return std::string("the last line ended with CR LF"); });
    }
    if (emptyLines_ > 0) {
      ++changeCount_;
      if (result_.changes.size() < kListedPerFile) {
        result_.changes.push_back({firstEmpty_, firstEmpty_ + emptyLines_ - 1, 0,
                                   emptyLines_ == 1 ? "the empty line after the last \"/***/\" "
                                                      "line removed"
                                                    : "the empty lines after the last \"/***/\" "
                                                      "line removed"});
      }
    }
    out.append(static_cast<std::size_t>(endMarks_), '\x1A');
  }

  /// Bytes of the current line; empty lines held back go out before them.
  void put(std::string_view bytes, std::string& out) {
    for (; emptyLines_ > 0; --emptyLines_) out += "\r\n";
    for (const FixChange& ends : heldEnds_) recordEnds(ends.line, ends.lastLine, ends.text);
    heldEnds_.clear();
    out += bytes;
    if (lineHead_.size() < kRecordTerminator.size()) {
      lineHead_ += bytes.substr(0, kRecordTerminator.size() - lineHead_.size());
    }
    ++column_;
    lineOpen_ = true;
  }

  // An empty line after a "/***/" line waits: only a line with something
  // in it after it keeps it. False for a line held back.
  bool closeLine(std::string& out) {
    if (!lineOpen_ && dropEmpty_ && afterTerminator_) {
      if (emptyLines_ == 0) firstEmpty_ = line_;
      ++emptyLines_;
      return false;
    }
    out += "\r\n";
    if (lineOpen_) afterTerminator_ = isRecordTerminator(lineHead_);
    return true;
  }

  /// One UTF-8 character of 0x80 or more.
  void character(const tools::Utf8Step& step, std::string_view utf8, std::string& out) {
    const std::optional<unsigned char> byte = cp437ByteOf(step.character);
    if (byte && *byte >= 0x80) {
      change(line_, column_, [&] {
        return quoted(step.character, utf8) + " written as the code page 437 byte 0x" +
               hex(*byte, 2);
      });
      const char cp437 = static_cast<char>(*byte);
      put(std::string_view(&cp437, 1), out);
      return;
    }
    // No form of its own, or the screen's picture of a control byte: in a
    // UTF-8 file it was meant as a character, and the byte would act (0x1A
    // ends the data, 0x07 rings).
    const std::string proposal = byte ? tools::controlGlyphSuggestionFor(step.character)
                                      : tools::suggestionFor(step.character, column_);
    if (replace_ && !proposal.empty()) {
      change(line_, column_,
             [&] { return quoted(step.character, utf8) + " replaced by \"" + proposal + "\""; });
      put(proposal, out);
      return;
    }
    if (proposal.empty()) ++result_.withoutProposal;
    refuse(!proposal.empty(), [&] {
      if (!byte) {
        return tools::describeProblem({static_cast<std::size_t>(line_),
                                       static_cast<std::size_t>(column_), step.character, false,
                                       proposal});
      }
      std::string text = place(line_, column_) + quoted(step.character, utf8) +
                         " stands in code page 437 for the control byte 0x" + hex(*byte, 2) +
                         ", not for a character";
      if (!proposal.empty()) text += "; \"" + proposal + "\" would do";
      return text;
    });
    ++column_;
    lineOpen_ = true;
  }

  // Line ends changed alike on lines in a row are one change; those of empty
  // lines held back count only once the lines are kept.
  void lineEnd(std::string_view what, std::string& out) {
    if (closeLine(out)) {
      recordEnds(line_, line_, what);
    } else if (!heldEnds_.empty() && heldEnds_.back().lastLine == line_ - 1 &&
               heldEnds_.back().text == what) {
      heldEnds_.back().lastLine = line_;
    } else {
      heldEnds_.push_back({line_, line_, 0, std::string(what)});
    }
    nextLine();
  }

  void recordEnds(long first, long last, std::string_view what) {
    if (runOpen_ && run_.lastLine == first - 1 && run_.text == what) {
      run_.lastLine = last;
    } else {
      endRun();
      run_ = {first, last, 0, std::string(what)};
      runOpen_ = true;
    }
  }

  void endRun() {
    if (!runOpen_) return;
    ++runCount_;
    if (lineEnds_.size() < kListedPerFile) lineEnds_.push_back(run_);
    runOpen_ = false;
  }

  void nextLine() {
    ++line_;
    column_ = 1;
    lineOpen_ = false;
    lineHead_.clear();
  }

  // Texts only for what is listed: a large file may hold millions.
  template <typename Text>
  void change(long line, long column, Text text) {
    ++changeCount_;
    if (result_.changes.size() < kListedPerFile) {
      result_.changes.push_back({line, line, column, text()});
    }
  }

  template <typename Text>
  void refuse(bool proposal, Text text) {
    if (result_.refusals.size() < kListedPerFile) {
      result_.refusals.push_back({line_, column_, text(), proposal});
    } else {
      ++result_.unlistedRefusals;
    }
  }

  std::string carry_;
  bool atStart_ = true;
  long endMarks_ = 0;
  std::vector<FixChange> lineEnds_;
  FixChange run_;
  bool runOpen_ = false;
  long runCount_ = 0;
  long changeCount_ = 0;
  MendedFile result_;
  long line_ = 1;
  long column_ = 1;
  bool lineOpen_ = false;
  bool dropEmpty_;
  bool replace_;
  std::string lineHead_;  ///< the line's first bytes, as far as a terminator goes
  bool afterTerminator_ = false;
  long emptyLines_ = 0;              ///< held back, from firstEmpty_ on
  std::vector<FixChange> heldEnds_;  ///< their line-end changes
  long firstEmpty_ = 0;
};

std::string changeLine(const FixChange& change) {
  std::string text = "  ";
  if (change.column > 0) {
    text += place(change.line, change.column);
  } else if (change.lastLine > change.line) {
    text += "lines " + std::to_string(change.line) + "-" + std::to_string(change.lastLine) + ": ";
  } else {
    text += "line " + std::to_string(change.line) + ": ";
  }
  return text + change.text + "\n";
}

template <typename Entry, typename Show>
void appendListed(std::string& out, const std::vector<Entry>& entries, long unlisted,
                  std::string_view more, Show show) {
  for (const Entry& entry : entries) out += show(entry);
  if (unlisted > 0)
    out += "  ... and " + std::to_string(unlisted) + " more " + std::string(more) + ".\n";
}

std::string markNote(const Utf8Scan& scan) {
  return "It begins with a UTF-8 byte-order mark, but the bytes at line " +
         std::to_string(scan.line()) + ", column " + std::to_string(scan.column()) +
         " are not UTF-8: it is read as code page 437, the mark included.";
}

/// The file's blocks in turn, the last one marked (an empty file is one
/// empty block).
template <typename Take>
void forEachBlock(const std::string& path, Take take) {
  host::FileDescriptor file(host::openExistingFile(path, host::Access::Read));
  if (!file.isOpen()) raiseFailure(host::failureForErrno(host::Operation::Open, errno));
  std::string block(kBlock, '\0');
  std::string next(kBlock, '\0');
  long got = host::readBlock(file.get(), block.data(), block.size());
  bool first = true;
  while (got >= 0) {
    const long more = got == 0 ? 0 : host::readBlock(file.get(), next.data(), next.size());
    if (more < 0) {
      got = -1;
      break;
    }
    take(std::string_view(block).substr(0, static_cast<std::size_t>(got)), more == 0, first);
    first = false;
    if (more == 0) break;
    block.swap(next);
    got = more;
  }
  const int error = errno;
  file.close();
  if (got < 0) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, error));
}

}  // namespace

MendedFile mendFile(std::string_view bytes, const MendRules& rules, std::size_t blockSize) {
  auto blocks = [&](auto&& take) {
    std::string_view rest = bytes;
    do {
      const std::string_view block = rest.substr(0, blockSize);
      rest.remove_prefix(block.size());
      take(block, rest.empty());
    } while (!rest.empty());
  };
  Utf8Scan scan;
  blocks([&](std::string_view block, bool final) { scan.feed(block, final); });
  Mender mender(scan.readsAsUtf8(rules.from), rules);
  std::string out;
  blocks([&](std::string_view block, bool final) { mender.feed(block, final, out); });
  MendedFile mended = mender.result();
  if (!scan.valid() && bytes.starts_with(kByteOrderMark)) mended.note = markNote(scan);
  if (rules.from == MendRules::From::Guess && scan.couldBeUtf8() && !mended.readAsUtf8) {
    mended.boxDrawing = scan.example();
  }
  mended.bytes = std::move(out);
  return mended;
}

FileFix fixFile(std::string_view name, const MendRules& rules) {
  FileFix fix;
  fix.name = std::string(name);
  const host::Lookup found = host::lookUp(name);
  if (!found.file) return fix;
  fix.found = true;
  fix.name = found.file->path;
  try {
    // Block by block, so that memory stays flat: a look whether the file is
    // UTF-8, a mending that only counts, and one that writes when there is
    // something to write.
    Utf8Scan scan;
    bool markFirst = false;
    forEachBlock(fix.name, [&](std::string_view block, bool final, bool first) {
      if (first) markFirst = block.starts_with(kByteOrderMark);
      scan.feed(block, final);
    });
    Mender count(scan.readsAsUtf8(rules.from), rules);
    std::string out;
    forEachBlock(fix.name, [&](std::string_view block, bool final, bool) {
      count.feed(block, final, out);
      out.clear();
    });
    fix.mended = count.result();
    if (!scan.valid() && markFirst) fix.mended.note = markNote(scan);
    if (rules.from == MendRules::From::Guess && scan.couldBeUtf8() && !fix.mended.readAsUtf8) {
      fix.mended.boxDrawing = scan.example();
    }
    if (!fix.mended.refusals.empty() || fix.mended.changes.empty()) return fix;

    const tools::InstallTarget target = tools::findInstallTarget(fix.name);
    tools::NewFile file(target);
    Mender write(scan.readsAsUtf8(rules.from), rules);
    forEachBlock(fix.name, [&](std::string_view block, bool final, bool) {
      write.feed(block, final, out);
      file.append(out);
      out.clear();
    });
    file.finish();
    file.install(target);
    fix.backupName = target.backupShownName;
  } catch (const RunFailure& failure) {
    fix.failure = std::string(failureMessage(failure.failure));
  }
  return fix;
}

std::string formatFixes(const std::vector<FileFix>& fixes, std::string_view source) {
  std::string out;
  for (const FileFix& fix : fixes) {
    if (!fix.found) continue;
    const std::string name = tools::visibleText(fix.name);
    const MendedFile& mended = fix.mended;
    if (!mended.note.empty()) out += name + ": " + mended.note + "\n";
    if (!mended.boxDrawing.empty()) {
      std::string command = "kavro-check --fix --from utf-8";
      if (source != "NEWS.TXT") command += " " + tools::visibleText(tools::shellWord(source));
      out += name + ": read as code page 437, though it is valid UTF-8 as well (\"";
      out += tools::visibleText(mended.boxDrawing) + "\" would be \"" + mended.boxDrawing;
      out +=
          "\"): with CR LF line ends and only line and box glyphs among its bytes of 0x80 "
          "and more it is taken for code page 437 box drawing. If it is UTF-8 text, say so: ";
      out += command + "\n";
    }
    if (fix.failure) {
      out += name + ": not mended: \"" + *fix.failure + "\"; the file is left as it was.\n";
    } else if (!mended.refusals.empty()) {
      out += name + ": not mended" + (mended.readAsUtf8 ? " (read as UTF-8)" : "") +
             "; the file is left byte for byte as it was:\n";
      appendListed(out, mended.refusals, mended.unlistedRefusals, "characters of the kinds above",
                   [](const FixRefusal& r) { return "  " + r.text + "\n"; });
      // Never the step that has just refused: with proposals for all, the
      // fix that puts them in; else the editor, where the operator writes it.
      const std::string editor = "kavro-edit " + tools::visibleText(tools::shellWord(fix.name));
      if (mended.withoutProposal == 0) {
        out +=
            "  Let kavro-check --fix --replace put in what would do, each listed; or write "
            "them differently with " +
            editor + ".\n";
      } else {
        const long proposed = static_cast<long>(mended.refusals.size()) + mended.unlistedRefusals -
                              mended.withoutProposal;
        out += "  Code page 437 has no form for " +
               std::string(mended.withoutProposal == 1 ? "a character" : "characters") +
               " named here, and nothing is proposed: write " +
               (mended.withoutProposal == 1 ? "it" : "them") + " differently with " + editor +
               (proposed > 0 ? " (its r puts in what would do for the others).\n" : ".\n");
      }
    } else if (fix.backupName.empty()) {
      out += name + ": nothing to mend.\n";
    } else {
      out += name + ": mended" + (mended.readAsUtf8 ? ", read as UTF-8" : "") +
             "; the previous file kept as " + tools::visibleText(fix.backupName) + ":\n";
      appendListed(out, mended.changes, mended.unlistedChanges, "changes of the kinds above",
                   changeLine);
    }
  }
  return out;
}

bool notMended(const FileFix& fix) {
  return fix.found && (fix.failure || !fix.mended.refusals.empty());
}

FixReport fixFiles(std::string_view source, bool replace, MendRules::From from) {
  std::vector<FileFix> fixes{
      fixFile(source, {.from = from, .newsSource = true, .replace = replace})};
  if (!fixes.front().found) {
    return {tools::visibleText(source) + ": not found; nothing mended.\n", false};
  }
  const std::string folder = folderPartOf(source);
  fixes.push_back(
      fixFile(folder + std::string(splice::kHeaderFile), {.from = from, .replace = replace}));
  fixes.push_back(
      fixFile(folder + std::string(splice::kFooterFile), {.from = from, .replace = replace}));
  return {formatFixes(fixes, source), std::none_of(fixes.begin(), fixes.end(), notMended)};
}

FixOutlook fixOutlook(std::string_view path, const MendRules& rules) {
  FixOutlook outlook;
  try {
    Utf8Scan scan;
    forEachBlock(std::string(path),
                 [&](std::string_view block, bool final, bool) { scan.feed(block, final); });
    outlook.readsAsUtf8 = scan.readsAsUtf8(rules.from);
    outlook.boxDrawing = scan.couldBeUtf8() && !outlook.readsAsUtf8;
    // Taken for box drawing: how the fix would go if told it is UTF-8.
    if (!outlook.readsAsUtf8 && !outlook.boxDrawing) return outlook;  // only line ends change
    Mender count(true, rules);
    std::string out;
    forEachBlock(std::string(path), [&](std::string_view block, bool final, bool) {
      count.feed(block, final, out);
      out.clear();
    });
    const MendedFile mended = count.result();
    outlook.refuses = !mended.refusals.empty();
    outlook.allProposed = mended.withoutProposal == 0;
  } catch (const RunFailure&) {
    // No proposal for a file that cannot be read: the check that reads it
    // tells why.
  }
  return outlook;
}

}  // namespace kavro::check
