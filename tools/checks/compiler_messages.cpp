/*
 * Turns the raw output of a tool into clean lines, and those lines into messages tied to statement
 * lines. compilerWords comes first; its result feeds both reportsErrors and mapMessages. A message
 * is placed by the line number it names, looked up in the origins that makeSource returned, or
 * else by searching the statement files for the word it quotes. Nothing is kept between calls, and
 * tool texts are compared without regard to letter case.
 */
#include "checks/compiler_messages.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"

namespace kavro::check {
namespace {

// An LF at the very end adds no empty line: "a\r\nb\n" gives "a" and "b". Empty lines in between
// are kept, and one CR before the LF is dropped.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

/// The word a message names in quotes (`word' or 'word'), if any.
std::optional<std::string> quotedWord(std::string_view message) {
  // Either quote may open the word, but only ' closes it. An empty pair of quotes counts as no
  // word.
  const std::size_t open = message.find_first_of("`'");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = message.find('\'', open + 1);
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  return std::string(message.substr(open + 1, close - open - 1));
}

/// The line a message names in the stand-in's form "KAVRO.MEC(3): ...".
std::optional<long> namedLine(std::string_view message) {
  const std::string lower = asciiLower(message);
  if (!lower.starts_with("kavro.mec(")) return std::nullopt;
  long number = 0;
  // 10 is the length of "kavro.mec(". For "KAVRO.MEC(12): x" the digits give 1, then 12, and `at`
  // stops at the bracket on 12; without a digit or the closing bracket there is no line.
  std::size_t at = 10;
  while (at < lower.size() && lower[at] >= '0' && lower[at] <= '9') {
    number = number * 10 + (lower[at] - '0');
    ++at;
  }
  if (at == 10 || at >= lower.size() || lower[at] != ')') return std::nullopt;
  return number;
}

/// Whether a bracket of the line holds the word, in any letter case.
bool holdsWord(std::string_view line, std::string_view word) {
  const std::string wanted = asciiLower(word);
  std::size_t open = line.find('[');
  while (open != std::string_view::npos) {
    std::size_t close = line.find(']', open + 1);
    // A bracket that is not closed runs to the end of the line. Whole words are compared, so part
    // of a longer word does not match.
    std::string_view inside = line.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    for (std::string_view part : splitAtBlanks(inside)) {
      if (asciiLower(part) == wanted) return true;
    }
    if (close == std::string_view::npos) break;
    open = line.find('[', close + 1);
  }
  return false;
}

}  // namespace

std::vector<std::string> compilerWords(const std::string& output) {
  std::vector<std::string> lines = splitLines(output);
  auto compiling = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return asciiLower(line).find("compiling") != std::string::npos;
  });
  std::vector<std::string> said;
  // Starts behind the first line that holds "compiling", so that line is left out as well.
  for (auto it = compiling == lines.end() ? lines.begin() : compiling + 1; it != lines.end();
       ++it) {
    std::string line = trimmed(*it);
    if (!line.empty()) said.push_back(std::move(line));
  }
  return said;
}

bool reportsErrors(const std::vector<std::string>& said) {
  return std::any_of(said.begin(), said.end(), [](const std::string& line) {
    return asciiLower(line).find("errors in compile") != std::string::npos;
  });
}

std::vector<CompilerMessage> mapMessages(const std::vector<std::string>& said,
                                         const std::vector<Origin>& origins,
                                         const std::vector<const Statements*>& files) {
  std::vector<CompilerMessage> messages;
  // The key is text, file and line together: the same words at two different lines give two
  // messages, a repeat at the same line gives one.
  std::set<std::pair<std::string, std::pair<std::string, long>>> told;
  auto add = [&](const std::string& text, bool error, const Statements* file, long line) {
    const std::string name = file != nullptr ? file->name : "";
    if (!told.insert({text, {name, line}}).second) return;
    CompilerMessage message{name, line, "", text, error};
    if (file != nullptr && line >= 1 && line <= static_cast<long>(file->lines.size())) {
      message.statement = file->lines[static_cast<std::size_t>(line - 1)];
    }
    messages.push_back(std::move(message));
  };
  for (const std::string& text : said) {
    const std::string lower = asciiLower(text);
    if (lower == "done!" || lower.find("errors in compile") != std::string::npos) continue;
    const bool error = lower.find("warning") == std::string::npos;
    if (std::optional<long> line = namedLine(text)) {
      const std::size_t index = static_cast<std::size_t>(*line - 1);
      if (*line >= 1 && index < origins.size() && origins[index].file != nullptr) {
        add(text, error, origins[index].file, origins[index].line);
      } else {
        add(text, error, nullptr, 0);
      }
      // A line number settles it: the quoted word is not searched for, even when the number led to
      // no statement file.
      continue;
    }
    bool found = false;
    if (std::optional<std::string> word = quotedWord(text)) {
      for (const Statements* file : files) {
        for (std::size_t i = 0; i < file->lines.size(); ++i) {
          if (holdsWord(file->lines[i], *word)) {
            // The search goes on after a match, so a word that stands on three lines gives three
            // messages.
            add(text, error, file, static_cast<long>(i + 1));
            found = true;
          }
        }
      }
    }
    if (!found) add(text, error, nullptr, 0);
  }
  return messages;
}

std::string startFailureText(std::string_view problem, int startError) {
  // The errno is translated as a failed start, to quote the message that a run would end with.
  const Failure failure = host::failureForErrno(host::Operation::Start, startError);
  return "The interpreter could not be started: " + std::string(problem) +
         "; a run ends at the converter with \"" + std::string(failureMessage(failure)) + "\".";
}

}  // namespace kavro::check
