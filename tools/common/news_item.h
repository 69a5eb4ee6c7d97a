#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::tools {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

/// A date written YYYY-MM-DD that the calendar has; nullopt for anything else.
std::optional<CalendarDate> parseIsoDate(std::string_view text);

/// Today by the local clock.
CalendarDate today();

/// The date line of a new record in the layout of an existing date line (the
/// file's first): its separator, and its year with the same separator and
/// number of digits where it has one. DD-MM-YY where that line does not
/// begin with a day and month of two digits each. Code page 437 bytes in,
/// and out.
std::string dateLineFor(const CalendarDate& date, std::string_view layout);

/// A new item in editor text (UTF-8, LF line ends): the date line already
/// converted, the title as one line, the body as typed.
struct NewsItem {
  std::string dateLine;
  std::string title;
  std::string body;
};

/// The editor text of a file with the item's record put first, or last:
/// after the records, before an end-of-data mark that ends them.
std::string withItem(std::string_view editorText, const NewsItem& item, bool last);

/// Lines that hold nothing (empty, or spaces only) after the last "/***/"
/// line of code page 437 bytes with CR LF line ends, which a run reads as a
/// record that never ends: where they are, and their line numbers.
struct EmptyTail {
  std::size_t from = 0;    ///< the first byte
  std::size_t length = 0;  ///< up to an end-of-data mark or the end
  long firstLine = 0;
  long lastLine = 0;
};
std::optional<EmptyTail> emptyTailOf(std::string_view bytes);

/// The body without the lines that hold nothing at its end.
std::string withoutEmptyEnd(std::string_view body);

/// The number of the first line of a body that begins with "/***/", which
/// would end the record there.
std::optional<std::size_t> terminatorLineIn(std::string_view body);

}  // namespace kavro::tools
