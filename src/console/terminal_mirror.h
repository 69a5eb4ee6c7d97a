#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"

namespace kavro {

/// The SGR sequence that sets a colour byte whole, as the console writes it:
/// reset, foreground 30-37 or 90-97, background 40-47, blinking 5.
std::string attributeSgr(std::uint8_t attr);

/// Repeats a Screen's changes on an ECMA-48 terminal of the given size: only
/// what changed is sent, colours as SGR 30-37/90-97/40-47/5, the window as
/// the DECSTBM scroll region. Columns past the terminal's width are left out.
class TerminalMirror {
 public:
  TerminalMirror(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  /// Autowrap off, cursor hidden, scroll region on the window. Also after
  /// an outside command (size as the terminal has it now).
  void takeOver(const Screen& screen, int rows, int columns, std::string& out);
  void apply(const ScreenChange& change, std::string& out);
  /// Who gets the terminal: a command, whose output starts at the screen's
  /// cursor; or the shell, which goes on under all the text on the screen.
  enum class To { Command, Shell };
  /// Cursor shown, whole-screen region, attributes reset, autowrap on;
  /// afterwards nothing about the terminal is assumed.
  void release(const Screen& screen, To to, std::string& out);
  /// The bytes of release, without touching what the mirror knows: for a
  /// signal handler to write as it stands.
  std::string releaseSequence(const Screen& screen, To to) const;
  /// The whole screen drawn again, every cell, after someone else wrote on
  /// the terminal (a shell while we were stopped); taken over as by takeOver.
  void repaint(const Screen& screen, std::string& out);

 private:
  void moveTo(int row, int column, std::string& out);
  void useAttribute(std::uint8_t attr, std::string& out);
  void setRegion(int top, int bottom, std::string& out);
  void cursorAt(const Screen& screen, std::string& out);

  int rows_;
  int columns_;
  int row_ = 0;  // terminal cursor; 0: unknown
  int column_ = 0;
  int attribute_ = -1;  // -1: unknown
  int regionTop_ = 0;   // 0: unknown
  int regionBottom_ = 0;
};

}  // namespace kavro
