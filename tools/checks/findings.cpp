/*
 * Recognizes lines whose bytes are UTF-8 or Latin-1 rather than code page 437, and words the
 * warnings and shell commands that put them right. warnCharacters takes one line: pure ASCII ends
 * there, whole UTF-8 sequences get the UTF-8 warning, and the rest goes to warnLatin1. The
 * remedies rest on cp437Byte, which tells whether a character has a byte of its own, and on orFix,
 * which adds the kavro-check or kavro-edit step that suits the FixView's outlook. Small helpers
 * quote text, name lines and files and pad dates. Nothing is kept between calls except in the
 * Findings and FixView passed in.
 */
#include "checks/findings.h"

#include <algorithm>

#include "common/visible_text.h"
#include "console/cp437.h"
#include "console/utf8.h"
#include "news/title_box.h"

namespace kavro::check {

// Appended piece by piece: GCC 12 at -O3 warns falsely on "\"" + string.
std::string quote(std::string_view text) {
  std::string quoted = "\"";
  // The cut counts raw bytes, before visibleText, so the quoted text may come out longer than
  // kQuoteLength.
  quoted += tools::visibleText(text.substr(0, kQuoteLength));
  quoted += text.size() <= kQuoteLength ? "\"" : "...\"";
  return quoted;
}

std::string quoteCharacter(std::string_view character) {
  // The text must not be empty, and one that starts with 0xC2 needs a second byte: 0xC2 0x80 to
  // 0xC2 0x9F are the control characters U+0080 to U+009F. Only the first character is tested,
  // also when a whole word is passed.
  const auto first = static_cast<unsigned char>(character.front());
  const bool control = first < 0x20 || first == 0x7F ||
                       (first == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0);
  std::string quoted = "\"";
  quoted += control ? tools::visibleText(character) : std::string(character);
  quoted += '"';
  return quoted;
}

std::string fileWord(std::string_view name) { return tools::visibleText(tools::shellWord(name)); }

std::string orFix(std::string_view source, FixView& fix, bool forUtf8) {
  const FixOutlook& outlook = fix.outlook();
  std::string command = "kavro-check --fix";
  // The name comes last on the command line, so this is applied once the options are in the text.
  auto named = [&source](std::string text) {
    if (source != "NEWS.TXT") {
      text += ' ';
      text += fileWord(source);
    }
    return text;
  };
  // This case comes before the readsAsUtf8 test below, which would drop the hint: a file taken for
  // box drawing has readsAsUtf8 false, though it is valid UTF-8.
  if (forUtf8 && outlook.boxDrawing) {
    const std::string unless =
        "; or, if the file is UTF-8 text (the fix takes it for code page 437 box drawing)";
    if (outlook.refuses && !outlook.allProposed) {
      return unless + ", write it with kavro-edit " + fileWord(fix.path());
    }
    return named(unless + ": kavro-check --fix --from utf-8" +
                 (outlook.refuses ? " --replace" : ""));
  }
  // Read as code page 437, the file would get new line ends only, which does not help against a
  // finding about UTF-8.
  if (forUtf8 && !outlook.readsAsUtf8) return "";
  // Read as code page 437, it has only its line ends to mend.
  if (outlook.boxDrawing) return named("; or mend the folder's files at once: " + command);
  if (outlook.refuses && !outlook.allProposed) {
    return "; or write it with kavro-edit " + fileWord(fix.path()) +
           ", which saves code page 437 with CR LF line ends (the fix leaves this file "
           "as it is: code page 437 has no form for a character of it, and nothing is "
           "proposed)";
  }
  std::string text = "; or mend the folder's files at once";
  if (outlook.refuses) {
    text += ", with the replacements proposed for what code page 437 lacks";
    command += " --replace";
  }
  return named(text + ": " + command);
}

std::string convertLineEnds(std::string_view name) {
  // The first expression turns any run of CRs at a line's end into exactly one, so a line that
  // already has CR LF stays as it is. The second makes GNU sed add the last line's missing LF.
  return "Convert the line ends to CR LF, for example: sed -i -e 's/\\r*$/\\r/' -e '$a\\' " +
         fileWord(name);
}

std::string lineRange(long first, long last) {
  if (first == last) return "line " + std::to_string(first);
  return "lines " + std::to_string(first) + "-" + std::to_string(last);
}

std::string plural(long count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpacesOnly(std::string_view line) {
  // An empty line counts as spaces only.
  return line.find_first_not_of(' ') == std::string_view::npos;
}

bool looksLikeUtf8(std::string_view line) {
  // Plain ASCII is valid UTF-8 too, so without a longer sequence the answer is false.
  bool multibyte = false;
  for (std::size_t i = 0; i < line.size();) {
    // By form alone: an overlong form or a surrogate passes.
    const Utf8Sequence sequence = readUtf8(line.substr(i));
    if (sequence.form != Utf8Sequence::Form::Whole) return false;
    multibyte = multibyte || sequence.length > 1;
    i += sequence.length;
  }
  return multibyte;
}

std::optional<char> cp437Byte(std::string_view character) {
  if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
    return character[0];
  }
  const Utf8Sequence sequence = readUtf8(character);
  if (!sequence.valid() || sequence.length != character.size()) return std::nullopt;
  const std::optional<std::uint8_t> byte = cp437ByteOf(sequence.codePoint);
  // A byte below 0x80 here stands for the picture of a control byte; written to the file it would
  // act as the control, so the character counts as having no form.
  if (!byte || *byte < 0x80) return std::nullopt;
  return static_cast<char>(*byte);
}

std::vector<std::string> withoutCp437Form(std::string_view line) {
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < line.size();) {
    // Needs a line that looksLikeUtf8 accepted, so that each step covers a whole sequence. An
    // overlong form passes there but fails in cp437Byte, and so is listed as missing.
    const std::size_t length = readUtf8(line.substr(i)).length;
    std::string character(line.substr(i, length));
    if (!cp437Byte(character) &&
        std::find(missing.begin(), missing.end(), character) == missing.end()) {
      missing.push_back(std::move(character));
    }
    i += length;
  }
  return missing;
}

std::string utf8Remedy(std::string_view line, const std::string& file, const std::string& source,
                       FixView& fix) {
  std::string remedy;
  std::vector<std::string> missing = withoutCp437Form(line);
  if (!missing.empty()) {
    remedy = "Code page 437 has no ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // Two characters read "x or y", three read "x, y or z".
      remedy += (i == 0                    ? ""
                 : i + 1 == missing.size() ? " or "
                                           : ", ") +
                quoteCharacter(missing[i]);
    }
    remedy += ": write this line without, then convert the file: ";
  } else {
    remedy = "Convert the file: ";
  }
  // The output goes to a second file because the shell would empty the input before iconv read it;
  // && keeps the original when iconv fails.
  const std::string converted = fileWord(file + ".437");
  return remedy + "iconv -f UTF-8 -t CP437 " + fileWord(file) + " > " + converted + " && mv " +
         converted + " " + fileWord(file) + orFix(source, fix, true);
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isLatin1Letter(unsigned char byte) {
  // 0xD7 and 0xF7 are the Latin-1 multiplication and division signs. 0xE1 is "á" in Latin-1 but
  // "ß" in code page 437, where it rightly stands inside words.
  return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7 && byte != 0xE1;
}

std::optional<Latin1Letter> findLatin1Letter(std::string_view line) {
  auto high = [&](std::size_t i) { return static_cast<unsigned char>(line[i]) >= 0x80; };
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!isLatin1Letter(static_cast<unsigned char>(line[i]))) continue;
    const bool letterBefore = i > 0 && isAsciiLetter(line[i - 1]);
    const bool letterAfter = i + 1 < line.size() && isAsciiLetter(line[i + 1]);
    // A high byte beside another is more likely part of a drawn line than of a word, so only a
    // lone one touching an ASCII letter counts.
    const bool alone = (i == 0 || !high(i - 1)) && (i + 1 == line.size() || !high(i + 1));
    if (!alone || (!letterBefore && !letterAfter)) continue;
    // For "M", 0xFC, "ller" the letter is at 1 and the word runs from 0 up to, not including, 6.
    // Another high byte further on ends the word.
    Latin1Letter found{i, i, i + 1};
    while (found.wordStart > 0 && isAsciiLetter(line[found.wordStart - 1])) --found.wordStart;
    while (found.wordEnd < line.size() && isAsciiLetter(line[found.wordEnd])) ++found.wordEnd;
    return found;
  }
  return std::nullopt;
}

std::string hexByte(unsigned char byte) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::optional<std::string> twoDigitDate(std::string_view date) {
  std::size_t day = 0;
  while (day < date.size() && isDigit(date[day])) ++day;
  if (day < 1 || day > 2 || day == date.size()) return std::nullopt;
  const std::size_t monthStart = day + 1;
  std::size_t monthEnd = monthStart;
  while (monthEnd < date.size() && isDigit(date[monthEnd])) ++monthEnd;
  const std::size_t month = monthEnd - monthStart;
  if (month < 1 || month > 2) return std::nullopt;
  // The checks above keep both lengths at 1 or 2, so the subtractions cannot wrap. "1.2.2024"
  // becomes "01.02.2024"; any single non-digit passes as the separator, and neither the day's
  // value nor what follows the month is checked.
  std::string written = std::string(2 - day, '0') + std::string(date.substr(0, monthStart)) +
                        std::string(2 - month, '0') + std::string(date.substr(monthStart));
  if (written.size() < 5 || monthNameOf(std::string_view(written).substr(3, 2)).empty()) {
    return std::nullopt;
  }
  return written;
}

void warnLatin1(Findings& findings, long line, std::string_view text, const std::string& file) {
  std::optional<Latin1Letter> letter = findLatin1Letter(text);
  if (!letter) return;
  // An unlisted finding is still reported by its line, but without the cost of building its texts.
  if (!findings.listed("latin-1")) return findings.warn("latin-1", line, {}, {});
  const auto byte = static_cast<unsigned char>(text[letter->at]);
  const std::string_view word = text.substr(letter->wordStart, letter->wordEnd - letter->wordStart);
  const std::size_t inWord = letter->at - letter->wordStart;
  std::string latin1;
  // A Latin-1 byte equals its Unicode code point, so 0xFC becomes "ü" directly.
  appendUtf8(latin1, byte);
  const std::string meant =
      std::string(word.substr(0, inWord)) + latin1 + std::string(word.substr(inWord + 1));
  std::string said = "The byte 0x" + hexByte(byte) +
                     " in a word reads as a Latin-1 letter, as an editor that saves Latin-1 "
                     "writes it; the board shows code page 437: " +
                     quote(word) + ", likely meant: " + quoteCharacter(meant) + ".";
  std::string remedy;
  if (std::optional<char> own = cp437Byte(latin1)) {
    std::string pattern;
    for (std::size_t i = 0; i < word.size(); ++i) {
      // The other bytes of the word are ASCII letters, so nothing else needs escaping for sed.
      pattern += i == inWord ? "\\x" + hexByte(byte) : std::string(1, word[i]);
    }
    std::string replacement = pattern;
    // Each byte before the letter adds one character to the pattern, so the four of "\xFC" start
    // at inWord. For "Müller" the replacement is "M\x81ller".
    replacement.replace(inWord, 4, "\\x" + hexByte(static_cast<unsigned char>(*own)));
    remedy = "Write it in code page 437, for example: LC_ALL=C sed -i 's/" + pattern + "/" +
             replacement + "/g' " + fileWord(file);
  } else {
    remedy = "Code page 437 has no " + quoteCharacter(latin1) + ": write the word without it.";
  }
  findings.warn("latin-1", line, said, remedy);
}

void warnCharacters(Findings& findings, long line, std::string_view text, const std::string& file,
                    const std::string& source, std::string_view shows, FixView& fix) {
  unsigned char bytes = 0;  // or-ed without a branch: most lines are ASCII
  for (char c : text) bytes |= static_cast<unsigned char>(c);
  if (bytes < 0x80) return;
  // UTF-8 is tested first, so a line gets one of the two warnings at most.
  if (!looksLikeUtf8(text)) return warnLatin1(findings, line, text, file);
  if (!findings.listed("utf-8")) return findings.warn("utf-8", line, {}, {});
  findings.warn("utf-8", line,
                "This line looks like UTF-8 text; " + std::string(shows) +
                    " code page 437 characters: " + quote(text) + ".",
                utf8Remedy(text, file, source, fix));
}

}  // namespace kavro::check
