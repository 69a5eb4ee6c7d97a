#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavro::test {

/// One character cell as a terminal shows it.
struct CellView {
  std::string text;  ///< UTF-8; " " for an erased cell
  int fg;            ///< PC colour number 0-15 (1 blue, 4 red), -1 for the default colour
  int bg;            ///< PC colour number 0-7 (0-15 if a program used more), -1 default
  bool blink;
  bool bold = false;     ///< as set; a PC terminal shows it as the bright foreground
  bool reverse = false;  ///< as set; fg and bg are given unswapped
};

/// A libvterm screen fed by hand: what a real xterm-like terminal would show
/// for the bytes fed so far. Used by PtySession and directly by unit tests.
class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int cols);
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  CellView cell(int row, int col) const;  ///< 1-based
  std::string rowText(int row) const;     ///< UTF-8, trailing blanks trimmed
  std::string screenText() const;         ///< every row, each followed by '\n'
  std::pair<int, int> cursor() const;     ///< 1-based row, column
  bool cursorVisible() const { return cursorVisible_; }
  int bellCount() const { return bells_; }
  /// Whether a line feed on the last row would scroll the whole screen (no
  /// narrower DECSTBM region in force). Probes a replayed copy; this one is
  /// left as it is.
  bool scrollRegionIsWholeScreen() const;
  /// Whether a character written in the last column wraps to the next row;
  /// probed on a replayed copy too.
  bool autowrapIsOn() const;
  /// Bytes the terminal has answered (device status reports and the like)
  /// since the last call.
  std::string takeReplies();

 private:
  struct Parts;
  struct LogEntry {
    std::string bytes;  ///< empty for a resize
    int rows = 0;
    int cols = 0;
  };
  std::unique_ptr<VirtualTerminal> replayed() const;
  std::unique_ptr<Parts> parts_;
  int rows_;
  int cols_;
  bool cursorVisible_ = true;
  int bells_ = 0;
  std::string replies_;
  std::string cutCharacter_;   ///< the first bytes of a character fed in part
  std::vector<LogEntry> log_;  // for replaying into a probe copy

  friend struct VirtualTerminalCallbacks;
};

}  // namespace kavro::test
