#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The rules of a record's title box that the writer follows and that a
// check of the source has to predict: the month names, the box's width and
// the cut of a title too long for it.

namespace kavro {

/// The month name of a code "01" to "12"; empty for any other text.
std::string_view monthNameOf(std::string_view code);

/// Widest month name, title and the seven characters around them that fit
/// the box.
inline constexpr int kBoxLimit = 65;

/// The length of text without its leading and trailing spaces.
int trimmedLength(std::string_view text);

/// The box of one record, once its title is cut to fit.
struct TitleBox {
  std::size_t cut = 0;  ///< bytes cut off the title's end
  int ruleWidth = 0;    ///< rule characters between the corners above and below
  /// Rule characters right of the title; below 0 when a cut title keeps
  /// more than five trailing spaces and leaves the frame no room.
  int rightFill = 0;
};

/// Cuts title where the month name and it do not fit kBoxLimit: the cut
/// counts every byte of the title, outer spaces included, while the fit
/// counts both without them. Then measures the box.
TitleBox fitTitleBox(std::string_view monthName, std::string& title);

}  // namespace kavro
