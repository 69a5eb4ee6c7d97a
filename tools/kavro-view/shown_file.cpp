#include "kavro-view/shown_file.h"

#include <algorithm>
#include <string>

#include "kavro-view/display_file.h"
#include "kavro-view/file_reader.h"

namespace kavro::view {
namespace {

// The most a SAUCE record and its comment block take at a file's end.
constexpr long long kMostSauce = 128 + 5 + 255 * 64;

// A display file is told from an ANSI one by its start.
constexpr std::size_t kTellingBytes = std::size_t{1} << 16;

}  // namespace

ShownFile forEachShownPiece(std::string_view name,
                            const std::function<void(const std::optional<Sauce>&)>& sauceRead,
                            const std::function<void(std::string_view)>& piece,
                            const std::function<bool()>& done) {
  FileReader file(name);
  const std::string tail = file.tail(kMostSauce);
  const SauceSplit split = splitSauce(tail);
  // The data end where the record (its 0x1A and comments) begins.
  const long long dataSize = file.size() - static_cast<long long>(tail.size() - split.data.size());
  sauceRead(split.sauce);

  std::optional<DisplayFile> displayFile;
  std::string head;  // the start, until it tells what the file is
  bool told = false;
  const auto show = [&](std::string_view data) {
    if (displayFile) {
      piece(displayFile->feed(data));
    } else {
      piece(data);
    }
  };
  long long read = 0;
  while (read < dataSize && !(displayFile && displayFile->ended()) && !(done && done())) {
    std::string_view block = file.next();
    if (block.empty()) break;
    block = block.substr(0, static_cast<std::size_t>(std::min<long long>(
                                dataSize - read, static_cast<long long>(block.size()))));
    read += static_cast<long long>(block.size());
    if (told) {
      show(block);
      continue;
    }
    head += block;
    if (head.size() >= kTellingBytes || read >= dataSize) {
      told = true;
      if (isDisplayFile(head)) displayFile.emplace();
      show(head);
      head.clear();
      head.shrink_to_fit();
    }
  }
  if (!told) {
    if (isDisplayFile(head)) displayFile.emplace();
    show(head);
  }
  return ShownFile{displayFile ? displayFile->unknownCodes() : 0};
}

ShownFile showFileRows(std::string_view name,
                       const std::function<void(const std::optional<Sauce>&)>& sauceRead,
                       const CallerTerminal::RowSink& row) {
  CallerTerminal terminal(row);
  const ShownFile shown = forEachShownPiece(
      name, sauceRead, [&](std::string_view piece) { terminal.feed(piece); },
      [&] { return terminal.ended(); });
  terminal.finish();
  return shown;
}

}  // namespace kavro::view
