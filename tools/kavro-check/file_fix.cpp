/*
 * Mends text files into code page 437 with CR LF line ends and describes the outcome. fixFiles
 * takes the source and, once that is found, header.mec and footer.mec beside it; each goes through
 * fixFile, which reads it whole, runs a Mender over it in memory and installs the new bytes only
 * when nothing was refused and something differs. Mender settles on UTF-8 or code page 437 once
 * for the whole file, then collects output, changes and refusals in a single pass. formatFixes
 * tells the outcomes apart by which FileFix fields are filled, so the order of its tests matters.
 */
#include "kavro-check/file_fix.h"

#include <algorithm>
#include <cstdio>

#include "common/editor_text.h"
#include "common/file_install.h"
#include "common/tool_files.h"
#include "kavro-check/visible_text.h"
#include "platform/failure.h"
#include "platform/host_files.h"

namespace kavro::check {
namespace {

/// Changes and refusals past this many per file are only counted.
constexpr std::size_t kListed = 50;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True only when the bytes are well formed throughout and hold at least one multi-byte character.
// Plain ASCII gives false, which does not alter its mending, since both readings treat bytes below
// 0x80 alike.
bool readsAsUtf8(std::string_view bytes) {
  bool high = false;
  while (!bytes.empty()) {
    const tools::Utf8Step step = tools::nextUtf8(bytes);
    if (step.malformed) return false;
    high = high || step.length > 1;
    bytes.remove_prefix(step.length);
  }
  return high;
}

/// Where the first stretch of bytes that is not UTF-8 starts.
std::pair<long, long> firstMalformed(std::string_view bytes) {
  long line = 1;
  long column = 1;
  while (!bytes.empty()) {
    const tools::Utf8Step step = tools::nextUtf8(bytes);
    if (step.malformed) break;
    if (step.character == '\n') {
      ++line;
      // The increment below also runs for the line feed, so 0 here makes the next line start at
      // column 1.
      column = 0;
    }
    ++column;
    bytes.remove_prefix(step.length);
  }
  return {line, column};
}

// The digits are a least width: 0xE9 with 4 gives 00E9, while 0x1F600 with 4 keeps all five
// digits.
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

// Good for one run, which moves the result out of the object. It holds only a view of the bytes,
// so the caller's buffer must outlive it.
class Mender {
 public:
  explicit Mender(std::string_view bytes) : in_(bytes) {}

  MendedFile run() {
    result_.readAsUtf8 = readsAsUtf8(in_);
    // The mark is itself a multi-byte UTF-8 character, so a file that starts with it and still
    // does not read as UTF-8 must hold malformed bytes further on, and firstMalformed has a place
    // to name.
    if (!result_.readAsUtf8 && in_.starts_with(kByteOrderMark)) {
      auto [line, column] = firstMalformed(in_);
      result_.note = "It begins with a UTF-8 byte-order mark, but the bytes at line " +
                     std::to_string(line) + ", column " + std::to_string(column) +
                     " are not UTF-8: it is read as code page 437, the mark included.";
    }
    std::string_view text = in_;
    // A DOS end-of-file mark stays the last; the last line's end goes before it.
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '\x1A') --end;
    const std::string_view tail = text.substr(end);
    text = text.substr(0, end);
    if (result_.readAsUtf8 && text.starts_with(kByteOrderMark)) {
      change(1, 1, "the byte-order mark removed");
      text.remove_prefix(kByteOrderMark.size());
    }
    // Each lone LF or CR grows by one byte. The extra sixteenth covers lines of about sixteen
    // bytes or more on average; shorter ones only cost a reallocation.
    out_.reserve(in_.size() + in_.size() / 16);
    while (!text.empty()) {
      const char c = text.front();
      // The pair is tested before the single bytes, or one CR LF would count as two line ends. CR
      // CR LF does become two: the first CR is mended, then the pair is copied.
      if (c == '\r' && text.size() > 1 && text[1] == '\n') {
        out_ += "\r\n";
        text.remove_prefix(2);
        nextLine();
      } else if (c == '\r' || c == '\n') {
        lineEnd(c == '\n' ? "the line end LF made CR LF" : "the line end CR made CR LF");
        text.remove_prefix(1);
      } else if (result_.readAsUtf8 && static_cast<unsigned char>(c) >= 0x80) {
        text.remove_prefix(character(text));
      } else {
        out_ += c;
        text.remove_prefix(1);
        ++column_;
        lineOpen_ = true;
      }
    }
    // Holds when something stands after the last line end. An empty text, or one that already ends
    // in a line end, gets nothing added. Column 0 marks a change that belongs to the line as a
    // whole.
    if (lineOpen_) {
      out_ += "\r\n";
      change(line_, 0, "the last line ended with CR LF");
    }
    out_ += tail;
    result_.bytes = std::move(out_);
    // In the order of the file, a run of line ends first at its first line.
    auto& changes = result_.changes;
    changes.insert(changes.begin(), lineEnds_.begin(), lineEnds_.end());
    std::stable_sort(changes.begin(), changes.end(),
                     [](const FixChange& a, const FixChange& b) { return a.line < b.line; });
    return std::move(result_);
  }

 private:
  /// One UTF-8 character of 0x80 or more; gives the bytes it took.
  std::size_t character(std::string_view text) {
    const tools::Utf8Step step = tools::nextUtf8(text);
    const std::string_view utf8 = text.substr(0, step.length);
    const std::optional<unsigned char> byte = tools::cp437ByteOf(step.character);
    // A refused character adds nothing to out_, so after a refusal the bytes are incomplete and
    // must not be installed. The pass still goes on, so that one report names the other refusals
    // too.
    if (!byte) {
      tools::TextProblem problem{static_cast<std::size_t>(line_), static_cast<std::size_t>(column_),
                                 step.character, false,
                                 tools::suggestionFor(step.character, column_)};
      refuse(tools::describeProblem(problem));
    } else if (*byte < 0x80) {
      // The screen's picture of a control byte: in a UTF-8 file it was meant
      // as a character, and the byte would act (0x1A ends the data, 0x07 rings).
      refuse(place(line_, column_) + quoted(step.character, utf8) +
             " stands in code page 437 for the control byte 0x" + hex(*byte, 2) +
             ", not for a character");
    } else {
      out_ += static_cast<char>(*byte);
      change(
          line_, column_,
          quoted(step.character, utf8) + " written as the code page 437 byte 0x" + hex(*byte, 2));
    }
    ++column_;
    lineOpen_ = true;
    return step.length;
  }

  // Line ends changed alike on lines in a row are one change.
  void lineEnd(std::string_view what) {
    out_ += "\r\n";
    FixChange* last = lineEnds_.empty() ? nullptr : &lineEnds_.back();
    if (last != nullptr && last->lastLine == line_ - 1 && last->text == what) {
      last->lastLine = line_;
    } else {
      lineEnds_.push_back({line_, line_, 0, std::string(what)});
    }
    nextLine();
  }

  void nextLine() {
    ++line_;
    column_ = 1;
    lineOpen_ = false;
  }

  void change(long line, long column, std::string text) {
    result_.changes.push_back({line, line, column, std::move(text)});
  }

  void refuse(std::string text) { result_.refusals.push_back({line_, column_, std::move(text)}); }

  std::string_view in_;
  std::string out_;
  std::vector<FixChange> lineEnds_;
  MendedFile result_;
  long line_ = 1;
  long column_ = 1;
  bool lineOpen_ = false;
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
void appendListed(std::string& out, const std::vector<Entry>& entries, std::string_view more,
                  Show show) {
  // With 53 entries, 50 are shown and the closing line counts 3 more.
  for (std::size_t i = 0; i < entries.size() && i < kListed; ++i) out += show(entries[i]);
  if (entries.size() > kListed) {
    out += "  ... and " + std::to_string(entries.size() - kListed) + " more " + std::string(more) +
           ".\n";
  }
}

}  // namespace

MendedFile mendFile(std::string_view bytes) { return Mender(bytes).run(); }

FileFix fixFile(std::string_view name) {
  FileFix fix;
  fix.name = std::string(name);
  const host::Lookup found = host::lookUp(name);
  if (!found.file) return fix;
  fix.found = true;
  fix.name = found.file->path;
  try {
    const std::string bytes = tools::readFile(fix.name);
    fix.mended = mendFile(bytes);
    // Both cases leave backupName empty; formatFixes looks at the refusals first and takes what
    // remains for a file with nothing to mend.
    if (!fix.mended.refusals.empty() || fix.mended.bytes == bytes) return fix;
    const tools::InstallTarget target = tools::findInstallTarget(fix.name);
    tools::NewFile file(target, fix.mended.bytes);
    file.install(target, bytes);
    fix.backupName = target.backupShownName;
  } catch (const RunFailure& failure) {
    // The mended part may already be filled when the install is what failed, so formatFixes has to
    // test failure before it lists any changes.
    fix.failure = std::string(failureMessage(failure.failure));
  }
  return fix;
}

std::string formatFixes(const std::vector<FileFix>& fixes) {
  std::string out;
  for (const FileFix& fix : fixes) {
    if (!fix.found) continue;
    const std::string name = visibleText(fix.name);
    const MendedFile& mended = fix.mended;
    if (!mended.note.empty()) out += name + ": " + mended.note + "\n";
    if (fix.failure) {
      out += name + ": not mended: \"" + *fix.failure + "\"; the file is left as it was.\n";
    } else if (!mended.refusals.empty()) {
      out += name + ": not mended" + (mended.readAsUtf8 ? " (read as UTF-8)" : "") +
             "; the file is left byte for byte as it was:\n";
      appendListed(out, mended.refusals, "characters of the kinds above",
                   [](const FixRefusal& r) { return "  " + r.text + "\n"; });
      out += "  Replace what is named, then run kavro-check --fix again.\n";
    } else if (fix.backupName.empty()) {
      out += name + ": nothing to mend.\n";
    } else {
      out += name + ": mended" + (mended.readAsUtf8 ? ", read as UTF-8" : "") +
             "; the previous file kept as " + visibleText(fix.backupName) + ":\n";
      appendListed(out, mended.changes, "changes of the kinds above", changeLine);
    }
  }
  return out;
}

std::string fixFiles(std::string_view source) {
  std::vector<FileFix> fixes{fixFile(source)};
  if (!fixes.front().found) return visibleText(source) + ": not found; nothing mended.\n";
  // The folder keeps its slash: a/NEWS.TXT gives a/, and a bare NEWS.TXT gives an empty folder, so
  // the two names below are then looked up in the current one.
  const std::size_t slash = source.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : source.substr(0, slash + 1));
  fixes.push_back(fixFile(folder + "header.mec"));
  fixes.push_back(fixFile(folder + "footer.mec"));
  return formatFixes(fixes);
}

}  // namespace kavro::check
