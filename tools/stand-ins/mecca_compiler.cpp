#include "stand-ins/mecca_compiler.h"

#include <algorithm>
#include <optional>

#include "platform/ascii_text.h"
#include "stand-ins/colour_names.h"
#include "stand-ins/statement_names.h"

namespace kavro::tools {
namespace {

constexpr char kAvatarCommand = 0x16;
constexpr char kAvatarAttribute = 0x01;
constexpr char kAvatarBlink = 0x02;

/// The character code a word of digits names, as the board's compiler reads
/// it (the low eight bits); nullopt for any other word.
std::optional<char> characterCode(std::string_view word) {
  if (word.empty() || word.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<char>(value & 0xFF);
}

class Compiler {
 public:
  explicit Compiler(MeccaCompilation& result) : result_(result) {}

  // One bracket's words; a colour change is written when the run of colour
  // words ends, so "[yellow enter]" sets the colour before the line end.
  void token(std::string_view inside, int line) {
    auto words = splitAtBlanks(inside);
    if (words.empty()) return error(line, "empty token");
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string word = asciiLower(words[i]);
      if (auto colour = colourNumber(word)) {
        foreground_ = *colour;
        pending_ = true;
      } else if (word == "on") {
        std::optional<int> colour;
        if (i + 1 < words.size()) colour = colourNumber(words[i + 1]);
        if (!colour || *colour > 7) {
          std::string what = "on";
          if (i + 1 < words.size()) {
            what += ' ';
            what += words[i + 1];
          }
          return error(line, "unknown token '" + what + "'");
        }
        background_ = *colour;
        pending_ = true;
        ++i;
      } else if (word == "blink") {
        blink_ = true;
        pending_ = true;
      } else if (word == "enter") {
        flushColour();
        result_.display += "\r\n";
      } else if (word == "cls") {
        flushColour();
        result_.display += '\x0C';
      } else if (auto code = characterCode(word)) {
        flushColour();
        result_.display += *code;
      } else if (isStatementName(word)) {
        break;  // a statement the stand-in does not draw; the rest are its arguments
      } else {
        return undefined(std::move(word));
      }
    }
    flushColour();
  }

  void error(int line, std::string message) {
    pending_ = false;
    blink_ = false;
    result_.errors.push_back({line, std::move(message)});
  }

  // Named once, however often it comes, as the board's compiler does.
  void undefined(std::string word) {
    pending_ = false;
    blink_ = false;
    auto& symbols = result_.undefinedSymbols;
    if (std::find(symbols.begin(), symbols.end(), word) == symbols.end()) {
      symbols.push_back(std::move(word));
    }
  }

 private:
  void flushColour() {
    if (!pending_) return;
    result_.display += kAvatarCommand;
    result_.display += kAvatarAttribute;
    result_.display += static_cast<char>(foreground_ + 16 * background_);
    if (blink_) {
      result_.display += kAvatarCommand;
      result_.display += kAvatarBlink;
    }
    pending_ = false;
    blink_ = false;
  }

  MeccaCompilation& result_;
  int foreground_ = 7;
  int background_ = 0;
  bool blink_ = false;
  bool pending_ = false;
};

}  // namespace

MeccaCompilation compileMecca(std::string_view source) {
  MeccaCompilation result;
  result.display.reserve(source.size());
  Compiler compiler(result);
  int line = 1;
  std::size_t at = 0;
  while (at < source.size()) {
    char c = source[at];
    if (c != '[') {
      if (c == '\n') ++line;
      result.display += c;
      ++at;
    } else if (at + 1 < source.size() && source[at + 1] == '[') {
      result.display += '[';
      at += 2;
    } else {
      std::size_t close = source.find_first_of("]\n", at);
      if (close == std::string_view::npos || source[close] != ']') {
        compiler.error(line, "unterminated token");
        at = close == std::string_view::npos ? source.size() : close;
        continue;
      }
      compiler.token(source.substr(at + 1, close - at - 1), line);
      at = close + 1;
    }
  }
  return result;
}

}  // namespace kavro::tools
