#include "console/screen_sink.h"

#include <algorithm>
#include <vector>

#include "console/console_output.h"
#include "platform/build_variant.h"
#include "platform/host_terminal.h"

namespace kavro::console {
namespace {

host::TerminalSize currentSize(host::TerminalSize fallback) {
  return host::terminalSize().value_or(fallback);
}

// The bytes that show the model on a fresh terminal of that size: the
// repaint after a stop, made for a terminal nothing has been sent to yet.
std::string drawing(const Screen& screen, host::TerminalSize size) {
  TerminalMirror painter(size.rows, size.columns);
  std::string out;
  painter.repaint(screen, out);
  return out;
}

// The cells the command wrote go into the model; output goes on where the
// command's cursor stopped. A command that moved no cursor leaves the
// model's own, a pending wrap included.
void takeCommandOutput(TerminalEmulator& emulator, std::pair<int, int> start, Screen& screen) {
  const int rows = std::min(emulator.rows(), screen.rows());
  const int columns = std::min(emulator.columns(), Screen::kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      if (emulator.written(row, column)) {
        screen.showCommandCell(row, column, emulator.cell(row, column));
      }
    }
  }
  EmulatedCursor end = emulator.finalCursor();
  if (!end.wrapPending && std::make_pair(end.row, end.column) == start) return;
  screen.resumeAt(end.row, end.wrapPending ? Screen::kPendingWrap : end.column);
}

}  // namespace

ScreenSink::ScreenSink(host::TerminalSize size, const host::StandardStreams& streams)
    : mirror_(size.rows, size.columns),
      size_(size),
      errorsToTerminal_(streams.errorIsTheTerminal),
      continues_(host::continuedCount()),
      resizes_(host::resizedCount()) {}

void ScreenSink::started(const Screen& screen) {
  std::string out;
  mirror_.takeOver(screen, size_.rows, size_.columns, out);
  writeOutput(out);
}

void ScreenSink::finish(const Screen& screen) {
  if (!taken_) return;
  writeWhole(screen, [this, &screen](std::string& out) {
    mirror_.release(screen, TerminalMirror::To::Shell, out);
  });
  taken_ = false;
}

// What the normal end would write now, ready for a signal that ends or stops
// the run; nothing while the terminal is not ours.
void ScreenSink::prepareRestore(const Screen& screen) const {
  if (!taken_) {
    host::prepareRestoreSequence({});
  } else {
    host::prepareRestoreSequence(mirror_.releaseSequence(screen, TerminalMirror::To::Shell));
  }
}

// After a stop the terminal shows what the shell left on it, after a resize
// what it made of the old picture: the whole screen is drawn again from the
// model, in the columns and rows that fit now. A resize between commands is
// no other display.
bool ScreenSink::redraw(const Screen& screen) {
  bool drawn = false;
  while (taken_ && !outputLost() &&
         (host::continuedCount() != continues_ || host::resizedCount() != resizes_)) {
    const bool continued = host::continuedCount() != continues_;
    continues_ = host::continuedCount();
    resizes_ = host::resizedCount();
    const host::TerminalSize now = currentSize(size_);
    if (!continued && now == size_) continue;
    size_ = now;
    mirror_ = TerminalMirror(now.rows, now.columns);
    std::string out;
    mirror_.repaint(screen, out);
    writeOutput(out);
    drawn = true;
  }
  return drawn;
}

// A sequence that does not depend on what the terminal shows (take-over,
// release): written after any drawing a stop calls for, and again after one
// that came while it was being written.
template <typename Make>
void ScreenSink::writeWhole(const Screen& screen, Make make) {
  for (int round = 0; round < 3; ++round) {
    redraw(screen);
    const unsigned continues = host::continuedCount();
    std::string out;
    make(out);
    writeOutput(out);
    if (host::continuedCount() == continues) return;
  }
}

void ScreenSink::show(Screen& screen) {
  std::vector<ScreenChange> changes = screen.takeChanges();
  std::string out;
  int bells = 0;
  // A screen drawn whole already shows the changes; only the bells are left.
  bool drawn = redraw(screen);
  // A terminal shorter than the window cannot scroll it as the model does:
  // the rows that fit are drawn again instead.
  if (!drawn && mirror_.rows() < screen.windowBottom() &&
      std::any_of(changes.begin(), changes.end(), [](const ScreenChange& change) {
        return change.kind == ScreenChange::Kind::Scroll;
      })) {
    mirror_.repaint(screen, out);
    drawn = true;
  }
  for (const ScreenChange& change : changes) {
    if (change.kind != ScreenChange::Kind::Bell) {
      if (!drawn) mirror_.apply(change, out);
    } else if (buildVariant().beepOnTerminal) {
      ++bells;
    } else {
      out += '\a';
    }
  }
  writeOutput(out);
  while (bells-- > 0) host::soundTerminalBell();
  redraw(screen);  // a stop while they were being written
  prepareRestore(screen);
}

void ScreenSink::printed(Screen& screen, std::string_view /*text*/, bool /*line*/) { show(screen); }

void ScreenSink::beep(Screen& screen) {
  screen.beep();
  show(screen);
}

void ScreenSink::suspend(const Screen& screen) {
  std::string out;
  writeWhole(screen, [this, &screen, &out](std::string& release) {
    mirror_.release(screen, TerminalMirror::To::Command, release);
    out = release;
  });
  // The emulator starts from what the terminal shows now: the model, and
  // the cursor where the release put it.
  emulator_ = std::make_unique<TerminalEmulator>(size_.rows, size_.columns);
  emulator_->feed(drawing(screen, size_) + out);
  emulator_->forgetWrites();
  commandStart_ = emulator_->cursorPosition();
  taken_ = false;
}

void ScreenSink::resume(Screen& screen) {
  taken_ = true;
  std::unique_ptr<TerminalEmulator> watched = std::move(emulator_);
  std::string out;
  if (watched) {
    // What the command left switched is set back before the run writes
    // again; the way back to the main screen is the emulator's too, so that
    // it shows what the terminal shows.
    out = watched->screenReset();
    watched->feed(out);
    out += watched->modeResets();
  }
  host::TerminalSize now = currentSize(size_);
  // An emulator left at another size (the way back came after the relay
  // ended) cannot tell what the terminal shows: another display as well.
  const bool watchedResized =
      watched && (watched->rows() != size_.rows || watched->columns() != size_.columns);
  if (now != size_ || watchedResized) {
    // Another display size: start again on a blank screen of that size.
    size_ = now;
    screen.resetDisplay(now.rows);
  } else if (watched) {
    takeCommandOutput(*watched, commandStart_, screen);
  }
  mirror_.takeOver(screen, size_.rows, size_.columns, out);
  writeOutput(out);
  // After a stop during the command this draws the whole screen.
  show(screen);
}

host::CommandOutput ScreenSink::commandOutput() const {
  return {relay, currentSize(size_), relayResized, errorsToTerminal_, emulator_.get()};
}

bool ScreenSink::canAwaitKey() const { return host::keyboardInForeground(); }

// A command's output: to the terminal through our bounded writes, and to
// the emulator that watches it.
void ScreenSink::relay(void* context, std::string_view bytes) {
  writeOutput(bytes);
  if (context != nullptr) static_cast<TerminalEmulator*>(context)->feed(bytes);
}

void ScreenSink::relayResized(void* context, host::TerminalSize size) {
  if (context != nullptr) static_cast<TerminalEmulator*>(context)->resize(size.rows, size.columns);
}

}  // namespace kavro::console
