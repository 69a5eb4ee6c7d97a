#include "stand-ins/ansi_to_mecca.h"

#include "common/colour_names.h"
#include "console/colour_order.h"

namespace kavro::tools {
namespace {

constexpr char kEscape = 0x1B;

struct Attribute {
  int foreground = 7;
  int background = 0;
  bool bold = false;
  bool blink = false;

  void apply(int parameter) {
    if (parameter == 0) {
      *this = Attribute{};
    } else if (parameter == 1) {
      bold = true;
    } else if (parameter == 5) {
      blink = true;
    } else if (parameter == 22) {
      bold = false;
    } else if (parameter == 25) {
      blink = false;
    } else if (parameter >= 30 && parameter <= 37) {
      foreground = swapRedAndBlue(parameter - 30);  // ANSI order to the palette's
    } else if (parameter == 39) {
      foreground = 7;
    } else if (parameter >= 40 && parameter <= 47) {
      background = swapRedAndBlue(parameter - 40);
    } else if (parameter == 49) {
      background = 0;
    }
    // Underline, reverse and the rest have no colour token; they are dropped.
  }

  std::string token() const {
    std::string text = "[";
    text += kColourNames[foreground + (bold ? 8 : 0)];
    text += " on ";
    text += kColourNames[background];
    if (blink) text += " blink";
    text += ']';
    return text;
  }
};

// Length of the SGR sequence starting at `at` (ESC [ digits and ';' then 'm'),
// or 0 when the bytes there are no SGR sequence.
std::size_t sgrLength(std::string_view ansi, std::size_t at) {
  if (at + 1 >= ansi.size() || ansi[at] != kEscape || ansi[at + 1] != '[') return 0;
  for (std::size_t end = at + 2; end < ansi.size(); ++end) {
    char c = ansi[end];
    if (c == 'm') return end - at + 1;
    if (c != ';' && (c < '0' || c > '9')) return 0;
  }
  return 0;
}

void applyParameters(std::string_view parameters, Attribute& attribute) {
  // An empty parameter counts as 0, as in "ESC [ m" and "ESC [ ; 1 m".
  int value = 0;
  for (char c : parameters) {
    if (c == ';') {
      attribute.apply(value);
      value = 0;
    } else if (value < 1000) {
      value = value * 10 + (c - '0');
    }
  }
  attribute.apply(value);
}

}  // namespace

MeccaConversion convertAnsiToMecca(std::string_view ansi) {
  MeccaConversion result;
  result.source.reserve(ansi.size() + ansi.size() / 4);
  Attribute attribute;
  std::size_t at = 0;
  while (at < ansi.size()) {
    if (std::size_t length = sgrLength(ansi, at)) {
      applyParameters(ansi.substr(at + 2, length - 3), attribute);
      result.source += attribute.token();
      ++result.colourTokens;
      at += length;
      continue;
    }
    if (ansi[at] == '[') result.source += '[';
    result.source += ansi[at];
    ++at;
  }
  return result;
}

}  // namespace kavro::tools
