#include "console/console.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal_emulator.h"
#include "console/terminal_mirror.h"
#include "platform/build_variant.h"
#include "platform/host_terminal.h"

namespace kavro {

long long pauseTicks(int seconds) {
  long long n = std::max(seconds, 0);
  return 18 * n + n / 5 + (n % 5 >= 3 ? 1 : 0);
}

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

enum class Mode { Off, Screen, Plain };

struct ConsoleState {
  Mode mode = Mode::Off;
  kavro::Screen screen;
  TerminalMirror mirror{25, 80};
  host::TerminalSize size{25, 80};
  bool lost = false;       // a write failed: no more console output
  bool taken = false;      // the terminal is ours (not a command's, not given back)
  unsigned continues = 0;  // host::continuedCount() when the screen was last whole
  unsigned resizes = 0;    // host::resizedCount() likewise
  // While an outside command runs: what the terminal shows, fed its output.
  std::unique_ptr<TerminalEmulator> emulator;
  std::pair<int, int> commandStart{1, 1};  // the emulator's cursor before it
};

ConsoleState& state() {
  static ConsoleState console;
  return console;
}

// What the normal end would write now, ready for a signal that ends or stops
// the run; nothing while the terminal is not ours.
void prepareRestore() {
  ConsoleState& s = state();
  if (s.mode != Mode::Screen || !s.taken) {
    host::prepareRestoreSequence({});
  } else {
    host::prepareRestoreSequence(s.mirror.releaseSequence(s.screen, TerminalMirror::To::Shell));
  }
}

void emit(std::string_view bytes) {
  ConsoleState& s = state();
  if (s.mode == Mode::Off || s.lost || bytes.empty()) return;
  if (!host::writeConsole(bytes)) s.lost = true;
}

host::TerminalSize currentSize(host::TerminalSize fallback) {
  return host::terminalSize().value_or(fallback);
}

// After a stop the terminal shows what the shell left on it, after a resize
// what it made of the old picture: the whole screen is drawn again from the
// model, in the columns and rows that fit now. A resize between commands is
// no other display. True if it was drawn.
bool catchUp() {
  ConsoleState& s = state();
  bool drawn = false;
  while (s.mode == Mode::Screen && s.taken && !s.lost &&
         (host::continuedCount() != s.continues || host::resizedCount() != s.resizes)) {
    const bool continued = host::continuedCount() != s.continues;
    s.continues = host::continuedCount();
    s.resizes = host::resizedCount();
    const host::TerminalSize now = currentSize(s.size);
    if (!continued && now == s.size) continue;
    s.size = now;
    s.mirror = TerminalMirror(now.rows, now.columns);
    std::string out;
    s.mirror.repaint(s.screen, out);
    emit(out);
    drawn = true;
  }
  return drawn;
}

// A sequence that does not depend on what the terminal shows (take-over,
// release): written after any drawing a stop calls for, and again after one
// that came while it was being written.
template <typename Make>
void emitWhole(Make make) {
  for (int round = 0; round < 3; ++round) {
    catchUp();
    const unsigned continues = host::continuedCount();
    std::string out;
    make(out);
    emit(out);
    if (host::continuedCount() == continues) return;
  }
}

void ringBell() {
  if (buildVariant().beepOnTerminal) {
    host::soundTerminalBell();
  } else {
    emit("\a");
  }
}

// Screen mode: the model's changes go to the terminal as they happened.
void mirrorChanges() {
  ConsoleState& s = state();
  std::vector<ScreenChange> changes = s.screen.takeChanges();
  if (s.mode != Mode::Screen) return;
  std::string out;
  int bells = 0;
  // A screen drawn whole already shows the changes; only the bells are left.
  bool drawn = catchUp();
  // A terminal shorter than the window cannot scroll it as the model does:
  // the rows that fit are drawn again instead.
  if (!drawn && s.mirror.rows() < s.screen.windowBottom() &&
      std::any_of(changes.begin(), changes.end(), [](const ScreenChange& change) {
        return change.kind == ScreenChange::Kind::Scroll;
      })) {
    s.mirror.repaint(s.screen, out);
    drawn = true;
  }
  for (const ScreenChange& change : changes) {
    if (change.kind != ScreenChange::Kind::Bell) {
      if (!drawn) s.mirror.apply(change, out);
    } else if (buildVariant().beepOnTerminal) {
      ++bells;
    } else {
      out += '\a';
    }
  }
  emit(out);
  while (bells-- > 0) host::soundTerminalBell();
  catchUp();  // a stop while they were being written
  prepareRestore();
}

std::string plainBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The bytes that show the model on a fresh terminal of that size: the
// repaint after a stop, made for a terminal nothing has been sent to yet.
std::string drawing(const kavro::Screen& screen, host::TerminalSize size) {
  TerminalMirror painter(size.rows, size.columns);
  std::string out;
  painter.repaint(screen, out);
  return out;
}

// A command's output: to the terminal through our bounded writes, and to
// the emulator that watches it.
void relayCommandOutput(std::string_view bytes) {
  writeRaw(bytes);
  if (state().emulator) state().emulator->feed(bytes);
}

void commandTerminalResized(host::TerminalSize size) {
  if (state().emulator) state().emulator->resize(size.rows, size.columns);
}

// The cells the command wrote go into the model; output goes on where the
// command's cursor stopped. A command that moved no cursor leaves the
// model's own, a pending wrap included.
void takeCommandOutput(TerminalEmulator& emulator, std::pair<int, int> start,
                       kavro::Screen& screen) {
  const int rows = std::min(emulator.rows(), screen.rows());
  const int columns = std::min(emulator.columns(), kavro::Screen::kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      if (emulator.written(row, column)) {
        screen.showCommandCell(row, column, emulator.cell(row, column));
      }
    }
  }
  EmulatedCursor end = emulator.finalCursor();
  if (!end.wrapPending && std::make_pair(end.row, end.column) == start) return;
  screen.resumeAt(end.row, end.wrapPending ? kavro::Screen::kPendingWrap : end.column);
}

}  // namespace

void start() {
  finish();
  ConsoleState& s = state();
  bool screenMode = host::standardOutputIsScreen();
  s.size = screenMode ? currentSize({25, 80}) : host::TerminalSize{25, 80};
  if (screenMode && s.size.rows < kFewestScreenRows) {
    // The banner and the window of rows 6 to 22 cannot be shown: the texts go
    // out as plain lines instead, so the run still completes.
    screenMode = false;
    s.size = {25, 80};
  }
  s.screen = kavro::Screen(s.size.rows);
  s.mirror = TerminalMirror(s.size.rows, s.size.columns);
  s.lost = false;
  host::openConsole(screenMode);
  s.mode = screenMode ? Mode::Screen : Mode::Plain;
  s.taken = true;
  s.continues = host::continuedCount();
  s.resizes = host::resizedCount();
  prepareRestore();
  host::takeTerminalModes();
  if (screenMode) {
    std::string out;
    s.mirror.takeOver(s.screen, s.size.rows, s.size.columns, out);
    emit(out);
  }
}

void finish() {
  ConsoleState& s = state();
  if (s.mode == Mode::Off) return;
  if (s.mode == Mode::Screen && s.taken) {
    emitWhole(
        [&s](std::string& out) { s.mirror.release(s.screen, TerminalMirror::To::Shell, out); });
  }
  host::closeConsole();
  s.mode = Mode::Off;
  s.taken = false;
}

void clearScreen() {
  state().screen.clearScreen();
  mirrorChanges();
}

void setColour(int foreground, int background, Site site) {
  state().screen.setColour(foreground, background, site);
}

void locate(int row, int column, Site site) {
  state().screen.locate(row, column, site);
  prepareRestore();
}

void printText(std::string_view text) {
  ConsoleState& s = state();
  s.screen.printText(text);
  if (s.mode == Mode::Plain) {
    s.screen.takeChanges();
    emit(plainBytes(text));
  } else {
    mirrorChanges();
  }
}

void printLine(std::string_view text) {
  ConsoleState& s = state();
  s.screen.printLine(text);
  if (s.mode == Mode::Plain) {
    s.screen.takeChanges();
    emit(plainBytes(text) + "\r\n");
  } else {
    mirrorChanges();
  }
}

void setWindow(int top, int bottom, Site site) {
  state().screen.setWindow(top, bottom, site);
  mirrorChanges();
}

void pauseSeconds(int seconds) {
  ConsoleState& s = state();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (auto length = pauseLength(seconds, buildVariant().pauseInTicks)) {
    deadline = std::chrono::steady_clock::now() + *length;
  }
  // Ctrl-C and Ctrl-\ are keys that end the pause, not signals.
  if (s.mode != Mode::Off) host::takeTerminalModes(host::KeyModes::Wait);
  catchUp();
  while (host::pauseUntilKey(deadline) == host::WaitEnd::Redraw) catchUp();
  if (s.mode != Mode::Off) host::takeTerminalModes(host::KeyModes::Run);
}

void beep() {
  ConsoleState& s = state();
  if (s.mode == Mode::Screen) {
    s.screen.beep();
    mirrorChanges();
  } else if (s.mode == Mode::Plain) {
    ringBell();
  }
}

namespace {

void suspendForCommand() {
  ConsoleState& s = state();
  if (s.mode == Mode::Off) return;
  if (s.mode == Mode::Screen) {
    std::string out;
    emitWhole([&s, &out](std::string& release) {
      s.mirror.release(s.screen, TerminalMirror::To::Command, release);
      out = release;
    });
    // The emulator starts from what the terminal shows now: the model, and
    // the cursor where the release put it.
    s.emulator = std::make_unique<TerminalEmulator>(s.size.rows, s.size.columns);
    s.emulator->feed(drawing(s.screen, s.size) + out);
    s.emulator->forgetWrites();
    s.commandStart = s.emulator->cursorPosition();
  }
  s.taken = false;
  host::giveBackTerminalModes();
  prepareRestore();
}

host::CommandOutput commandOutput() {
  ConsoleState& s = state();
  if (s.mode == Mode::Screen) {
    return {relayCommandOutput, currentSize(s.size), commandTerminalResized};
  }
  // Output to a pipe goes through us, so a reader that stops reading can
  // stall only our bounded console writes, never the command.
  if (host::standardOutputIsPipe()) return {writeRaw, std::nullopt, nullptr};
  return {};
}

void resumeAfterCommand() {
  ConsoleState& s = state();
  if (s.mode == Mode::Off) return;
  host::takeTerminalModes();
  s.taken = true;
  std::unique_ptr<TerminalEmulator> watched = std::move(s.emulator);
  if (s.mode != Mode::Screen) return;
  std::string out;
  if (watched) {
    // What the command left switched is set back before the run writes
    // again; the way back to the main screen is the emulator's too, so that
    // it shows what the terminal shows.
    out = watched->screenReset();
    watched->feed(out);
    out += watched->modeResets();
  }
  host::TerminalSize now = currentSize(s.size);
  // An emulator left at another size (the way back came after the relay
  // ended) cannot tell what the terminal shows: another display as well.
  const bool watchedResized =
      watched && (watched->rows() != s.size.rows || watched->columns() != s.size.columns);
  if (now != s.size || watchedResized) {
    // Another display size: start again on a blank screen of that size.
    s.size = now;
    s.screen.resetDisplay(now.rows);
  } else if (watched) {
    takeCommandOutput(*watched, s.commandStart, s.screen);
  }
  s.mirror.takeOver(s.screen, s.size.rows, s.size.columns, out);
  emit(out);
  // After a stop during the command this draws the whole screen.
  mirrorChanges();
}

}  // namespace

CommandHandover::CommandHandover() { suspendForCommand(); }

CommandHandover::~CommandHandover() {
  if (ended_) return;
  try {
    resumeAfterCommand();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the exception under way is the one to tell
  }
}

host::CommandOutput CommandHandover::output() const { return commandOutput(); }

void CommandHandover::end() {
  ended_ = true;
  resumeAfterCommand();
}

void writeRaw(std::string_view bytes) {
  // Also before start(): standard output is where the bytes go then.
  ConsoleState& s = state();
  if (s.lost || bytes.empty()) return;
  if (!host::writeConsole(bytes)) s.lost = true;
}

bool canAwaitKey() { return host::canAwaitKey(); }

void awaitKeyPress() {
  host::discardTypedKeys();
  host::takeTerminalModes(host::KeyModes::Wait);
  catchUp();
  while (host::awaitKey() == host::WaitEnd::Redraw) catchUp();
  host::takeTerminalModes(host::KeyModes::Run);
  host::discardTypedKeys();
}

const kavro::Screen& screen() { return state().screen; }

}  // namespace console
}  // namespace kavro
