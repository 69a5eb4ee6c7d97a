// libFuzzer target: arbitrary bytes as a code page 437 file for the editor's
// copy, and as the text an editor gives back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/editor_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace kavro::tools;

  // Any file comes back from its copy byte for byte, with nothing to report,
  // also as an edit that left it alone.
  const std::string copy = toEditorText(input);
  const FromEditor back = fromEditorText(copy);
  if (back.bytes != input || !back.problems.empty()) std::abort();
  const FromEditor kept = fromEditedText(copy, copy);
  if (kept.bytes != input || !kept.problems.empty()) std::abort();
  // Any text as an edit of any copy converts; every problem it reports is a
  // character that either has no form or stands for a control byte. (Small
  // inputs only: following a wholly different text to its limit is slow.)
  if (size <= 256) {
    const FromEditor edited = fromEditedText(input, toEditorText(input.substr(0, size / 2)));
    for (const TextProblem& problem : edited.problems) {
      if (problem.controlByte && problem.malformed) std::abort();
    }
  }

  // Any text converts, problems in order; text without problems, without a
  // leading mark and without the glyphs of a lone CR and LF side by side
  // (which are a line end) is the copy of what it gives.
  const FromEditor file = fromEditorText(input);
  for (std::size_t i = 1; i < file.problems.size(); ++i) {
    const TextProblem& a = file.problems[i - 1];
    const TextProblem& b = file.problems[i];
    if (a.line > b.line || (a.line == b.line && a.column >= b.column)) std::abort();
  }
  if (file.problems.empty() && !input.starts_with("\uFEFF") &&
      input.find("\u266A\u25D9") == std::string_view::npos && toEditorText(file.bytes) != input) {
    std::abort();
  }
  return 0;
}
