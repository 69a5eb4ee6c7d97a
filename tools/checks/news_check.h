#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::check {

/// One record as the bulletin will show it. Texts are the source's bytes;
/// they are made visible only when printed.
struct RecordSummary {
  long firstLine = 0;
  std::string date;   ///< month name, a space, the day text and "."
  std::string title;  ///< after the box's cut
  int cutCharacters = 0;
  long bodyLines = 0;
};

struct Problem {
  long line = 0;          ///< as the run counts lines; 0 for the file as a whole
  bool failsRun = false;  ///< else a warning: the run goes on
  std::string text;       ///< source bytes in it are made visible when printed
  std::string remedy;
};

/// What a run would make of one file.
struct FileCheck {
  std::string name;  ///< as the operator gave it
  bool found = true;
  long lines = 0;
  /// The records the run would write, and the widest date among them; the
  /// records themselves are not kept, so that memory stays flat.
  long records = 0;
  std::size_t dateWidth = 0;
  std::vector<Problem> problems;
  /// The message the run would end with, for a source whose news phase fails.
  std::optional<std::string> failure;
  long omittedProblems = 0;  ///< warnings past the limit of one kind
};

/// Reads the news source as the run's news phase does, with the program's
/// own channels and reader, and looks at KAVRO.ANS beside it. Writes nothing.
FileCheck checkNews(std::string_view path);

/// Reads the source once more and hands each record that checkNews counted
/// to `row`, in order, as the bulletin will show it.
void listRecords(const FileCheck& news, const std::function<void(const RecordSummary&)>& row);

}  // namespace kavro::check
