/*
 * Puts the question to the operator on standard error and reads a one-letter answer from standard
 * input. The signal handlers are in place while the loop runs, and an answer that is unknown or
 * was not offered brings the question again.
 */
#include "kavro-edit/operator_prompt.h"

#include <string>

#include "kavro-edit/stop_on_signals.h"

namespace kavro::edit {

// Flushed because the question ends without a newline and could otherwise sit in a buffer while
// fgets waits.
void say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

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
    // End of input or a read error means stop, since asking again could loop forever.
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

}  // namespace kavro::edit
