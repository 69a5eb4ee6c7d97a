/*
 * Keeps one model of the screen and passes its changes to the sink that start() picks: a full
 * screen, plain lines, or none before start() and after finish(). Drawing calls change the model
 * first and then let the sink show it, so the model stays current even when nothing is displayed.
 * Pauses and commands run by the program switch the terminal modes and must switch them back
 * afterwards.
 */
#include "console/console.h"

#include <algorithm>
#include <variant>

#include "console/console_output.h"
#include "console/plain_sink.h"
#include "console/screen_sink.h"
#include "platform/build_variant.h"
#include "platform/host_terminal.h"

namespace kavro {

// Rounds 18.2 ticks a second to the nearest whole tick without floating point. For 3 seconds, 54 +
// 0 + 1 gives 55 (54.6 exactly); for 2 seconds it gives 36 (36.4). Negative seconds count as 0.
long long pauseTicks(int seconds) {
  long long n = std::max(seconds, 0);
  return 18 * n + n / 5 + (n % 5 >= 3 ? 1 : 0);
}

// No value means that pauseSeconds sets no deadline. That is the case for zero or negative seconds
// and, when not counting in ticks, for lengths whose milliseconds exceed 32 bits, from 4294968
// seconds up.
std::optional<std::chrono::milliseconds> pauseLength(int seconds, bool inTicks) {
  if (seconds <= 0) return std::nullopt;
  if (inTicks) {
    // 18.2 ticks a second: a tick is 10000 / 182 ms.
    return std::chrono::milliseconds((pauseTicks(seconds) * 10000 + 91) / 182);
  }
  long long ms = 1000LL * seconds;
  if (ms > 0xFFFFFFFFLL) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

namespace console {
namespace {

// Before start() and after finish(): only the model changes.
struct Unstarted {
  void started(const Screen& /*screen*/) {}
  void finish(const Screen& /*screen*/) {}
  void prepareRestore(const Screen& /*screen*/) const { host::prepareRestoreSequence({}); }
  bool redraw(const Screen& /*screen*/) { return false; }
  void show(Screen& screen) { screen.takeChanges(); }
  void printed(Screen& screen, std::string_view /*text*/, bool /*line*/) { screen.takeChanges(); }
  void beep(Screen& /*screen*/) {}
  void suspend(const Screen& /*screen*/) {}
  void resume(Screen& /*screen*/) {}
  bool canAwaitKey() const { return false; }
  // Nothing was asked at a start: standard output is looked at now.
  host::CommandOutput commandOutput() const {
    if (host::standardStreams().outputIsPipe()) return {relayToOutput, std::nullopt, nullptr};
    return {};
  }
};

struct ConsoleState {
  kavro::Screen screen;
  // Chosen once by start(): where the model is shown, and how.
  std::variant<Unstarted, ScreenSink, PlainSink> sink;
};

ConsoleState& state() {
  static ConsoleState console;
  return console;
}

// The action is compiled for every sink type, so each of the three needs every method called this
// way, even if it does nothing there.
template <typename Action>
decltype(auto) toSink(Action action) {
  return std::visit(action, state().sink);
}

bool started() { return !std::holds_alternative<Unstarted>(state().sink); }

void prepareRestore() {
  toSink([](const auto& sink) { sink.prepareRestore(state().screen); });
}

bool redraw() {
  return toSink([](auto& sink) { return sink.redraw(state().screen); });
}

void show() {
  toSink([](auto& sink) { sink.show(state().screen); });
}

}  // namespace

// The full screen needs a terminal as output, a usable TERM, the foreground and enough rows. A
// terminal that reports no size is taken as 25 by 80.
SinkChoice chooseSink(const host::StandardStreams& streams) {
  constexpr host::TerminalSize kPlainDisplay{25, 80};
  const bool terminalKind = streams.term && !streams.term->empty() && *streams.term != "dumb";
  if (streams.output != host::OutputKind::Terminal || !terminalKind || !streams.inForeground) {
    return {Sink::Plain, kPlainDisplay};
  }
  const host::TerminalSize size = streams.size.value_or(kPlainDisplay);
  // The banner and the window of rows 6 to 22 cannot be shown: the texts go
  // out as plain lines instead, so the run still completes.
  if (size.rows < kFewestScreenRows) return {Sink::Plain, kPlainDisplay};
  return {Sink::Screen, size};
}

void start() {
  // A second start() first ends the sink of the one before; without one this does nothing.
  finish();
  ConsoleState& s = state();
  const host::StandardStreams streams = host::standardStreams();
  const SinkChoice choice = chooseSink(streams);
  s.screen = kavro::Screen(choice.size.rows);
  resetOutput();
  host::openConsole(streams, choice.sink == Sink::Screen);
  if (choice.sink == Sink::Screen) {
    s.sink.emplace<ScreenSink>(choice.size, streams);
  } else {
    s.sink.emplace<PlainSink>(streams);
  }
  // Needs the new sink in place, since the sink prepares the sequence from the new model.
  prepareRestore();
  host::takeTerminalModes();
  toSink([](auto& sink) { sink.started(state().screen); });
}

void finish() {
  ConsoleState& s = state();
  if (!started()) return;
  toSink([](auto& sink) { sink.finish(state().screen); });
  host::closeConsole();
  // From here on calls change only the model, and another finish() returns at once.
  s.sink.emplace<Unstarted>();
}

void clearScreen() {
  state().screen.clearScreen();
  show();
}

void setColour(int foreground, int background, Site site) {
  // No sink is told; the colour reaches it through the model with a later call.
  state().screen.setColour(foreground, background, site);
}

void locate(int row, int column, Site site) {
  state().screen.locate(row, column, site);
  prepareRestore();
}

void printText(std::string_view text) {
  state().screen.printText(text);
  toSink([text](auto& sink) { sink.printed(state().screen, text, false); });
}

void printLine(std::string_view text) {
  state().screen.printLine(text);
  toSink([text](auto& sink) { sink.printed(state().screen, text, true); });
}

void setWindow(int top, int bottom, Site site) {
  state().screen.setWindow(top, bottom, site);
  show();
}

void pauseSeconds(int seconds) {
  // Fixed once before the wait, so that redraws in between do not lengthen the pause.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (auto length = pauseLength(seconds, buildVariant().pauseInTicks)) {
    deadline = std::chrono::steady_clock::now() + *length;
  }
  // Ctrl-C and Ctrl-\ are keys that end the pause, not signals.
  const bool holding = started();
  if (holding) host::takeTerminalModes(host::KeyModes::Wait);
  redraw();
  while (host::pauseUntilKey(deadline) == host::WaitEnd::Redraw) redraw();
  if (holding) host::takeTerminalModes(host::KeyModes::Run);
}

void beep() {
  toSink([](auto& sink) { sink.beep(state().screen); });
}

namespace {

// The sink is suspended before the modes are given back; resumeAfterCommand goes the opposite way,
// modes first, then the sink. Before start() both do nothing.
void suspendForCommand() {
  if (!started()) return;
  toSink([](auto& sink) { sink.suspend(state().screen); });
  host::giveBackTerminalModes();
  prepareRestore();
}

void resumeAfterCommand() {
  if (!started()) return;
  host::takeTerminalModes();
  toSink([](auto& sink) { sink.resume(state().screen); });
}

}  // namespace

CommandHandover::CommandHandover() { suspendForCommand(); }

// Covers the way out by an exception, when end() was not reached.
CommandHandover::~CommandHandover() {
  if (ended_) return;
  try {
    resumeAfterCommand();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the exception under way is the one to tell
  }
}

host::CommandOutput CommandHandover::output() const {
  return toSink([](const auto& sink) { return sink.commandOutput(); });
}

void CommandHandover::end() {
  // Set before resuming: if that throws, the destructor must not resume a second time.
  ended_ = true;
  resumeAfterCommand();
}

// Also before start(): standard output is where the bytes go then.
void writeRaw(std::string_view bytes) { writeOutput(bytes); }

bool canAwaitKey() {
  return toSink([](const auto& sink) { return sink.canAwaitKey(); });
}

void awaitKeyPress() {
  // Drops keys typed earlier, which would otherwise end the wait at once; the second call below
  // keeps surplus keys from reaching whatever reads next.
  host::discardTypedKeys();
  host::takeTerminalModes(host::KeyModes::Wait);
  redraw();
  while (host::awaitKey() == host::WaitEnd::Redraw) redraw();
  host::takeTerminalModes(host::KeyModes::Run);
  host::discardTypedKeys();
}

const kavro::Screen& screen() { return state().screen; }

}  // namespace console
}  // namespace kavro
