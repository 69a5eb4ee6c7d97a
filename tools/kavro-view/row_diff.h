#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kavro-view/caller_terminal.h"
#include "kavro-view/display_file.h"
#include "kavro-view/file_reader.h"

namespace kavro::view {

/// Rows handed out one at a time, each as its text line (see textLine).
class RowSource {
 public:
  virtual ~RowSource() = default;
  /// The next row; nullopt once there are no more.
  virtual std::optional<std::string> next() = 0;
};

/// The rows of the file the name finds, as kavro-view's text shows them,
/// read a block at a time as they are asked for (its SAUCE record left out,
/// a display file as the board sends it). Failures are raised as the
/// program's.
class FileRows : public RowSource {
 public:
  explicit FileRows(std::string_view name);
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;
  std::optional<std::string> next() override;

 private:
  void feed(std::string_view block);

  FileReader file_;
  long long dataLeft_ = 0;
  std::string head_;  // the start, until it tells what the file is
  bool told_ = false;
  std::optional<DisplayFile> displayFile_;
  std::deque<std::string> rows_;
  CallerTerminal terminal_;
  bool finished_ = false;
};

/// The rows that tell two bulletins apart, each handed on as it is known:
/// sign '-' for a row of the old one (numbered in the old), '+' for one of
/// the new (numbered in the new). Rows are compared as their text lines, so
/// a change of colour alone is a change.
///
/// The rule: rows that are the same at the heads of both are passed over.
/// Where they differ, the nearest place within kWindow rows ahead on each
/// side where kAnchor rows in a row are the same again is taken, the fewest
/// rows skipped on both sides together first; where there is none, one of
/// fewer rows; rows past the ends of both count as the same. The rows
/// skipped before it are the change: the old ones listed, then the new
/// ones. Where there is no such place, the rest of both where both end
/// within the window, else the two head rows as one row changed in place. An edit moves rows by
/// whole records, which are much shorter than the window, so memory stays
/// at a window of rows whatever the files' size.
inline constexpr std::size_t kWindow = 256;
inline constexpr std::size_t kAnchor = 3;
using DiffSink = std::function<void(char sign, std::size_t row, const std::string& line)>;
/// The number of rows listed.
std::size_t diffRows(RowSource& before, RowSource& after, const DiffSink& sink);

/// One listed row: the sign, the row number right-aligned in six columns, a
/// space and the row's text line.
std::string diffLine(char sign, std::size_t row, const std::string& line);

}  // namespace kavro::view
