/*
 * Reads and writes the fixed 128-byte record at the end of art files. splitSauce decodes the
 * fields from their byte offsets and cuts the record, its comment block and the 0x1A off the data;
 * sauceRecord appends the fields in the same order, so a change to the layout must be made in
 * both. parseSauceNames refuses names that are too long for their fields, whereas sauceRecord cuts
 * them short without a word.
 */
#include "kavro-view/sauce_record.h"

#include <ctime>

#include "common/editor_text.h"
#include "console/cp437.h"

namespace kavro::view {
namespace {

constexpr std::size_t kRecordSize = 128;
constexpr std::size_t kCommentLine = 64;

std::string field(std::string_view record, std::size_t at, std::size_t size) {
  std::string_view text = record.substr(at, size);
  // Padded with blanks by most writers, with NULs by some.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return std::string(text);
}

std::uint16_t word(std::string_view record, std::size_t at) {
  // Low byte first. The unsigned casts keep a byte of 0x80 or more from sign-extending into the
  // high bits; bytes 0x50 0x01 give 0x0150, or 336.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(record[at]) |
                                    static_cast<unsigned char>(record[at + 1]) << 8);
}

void putPadded(std::string& record, std::string_view text, std::size_t size, char pad) {
  record += text.substr(0, size);
  record.append(size - std::min(size, text.size()), pad);
}

void putWord(std::string& record, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) record += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<int> Sauce::width() const {
  if (dataType != 1 || info1 == 0) return std::nullopt;
  return info1;
}

SauceSplit splitSauce(std::string_view file) {
  // The size is tested first, since the subtraction would wrap round for a file shorter than a
  // record.
  if (file.size() < kRecordSize || file.substr(file.size() - kRecordSize, 7) != "SAUCE00") {
    return {file, std::nullopt};
  }
  const std::string_view record = file.substr(file.size() - kRecordSize);
  Sauce sauce;
  sauce.title = field(record, 7, 35);
  sauce.author = field(record, 42, 20);
  sauce.group = field(record, 62, 20);
  sauce.date = field(record, 82, 8);
  sauce.fileSize = word(record, 90) | static_cast<std::uint32_t>(word(record, 92)) << 16;
  sauce.dataType = static_cast<std::uint8_t>(record[94]);
  sauce.fileType = static_cast<std::uint8_t>(record[95]);
  sauce.info1 = word(record, 96);
  sauce.info2 = word(record, 98);
  sauce.info3 = word(record, 100);
  sauce.flags = static_cast<std::uint8_t>(record[105]);
  sauce.font = field(record, 106, 22);

  std::size_t end = file.size() - kRecordSize;
  const std::size_t comments = static_cast<unsigned char>(record[104]);
  // With 2 comment lines the block is 5 + 2 * 64 = 133 bytes before the record; without "COMNT" at
  // that spot the count is ignored and the bytes stay in the data.
  const std::size_t block = 5 + comments * kCommentLine;
  if (comments > 0 && end >= block && file.substr(end - block, 5) == "COMNT") end -= block;
  // Only one 0x1A is dropped, so further ones remain data.
  if (end > 0 && file[end - 1] == '\x1A') --end;
  return {file.substr(0, end), sauce};
}

std::string utf8Text(std::string_view cp437) {
  std::string text;
  for (char c : cp437) text += cp437Glyph(static_cast<std::uint8_t>(c));
  return text;
}

std::optional<SauceNames> parseSauceNames(std::string_view argument, std::string* why) {
  std::string parts[3];
  const char* names[3] = {"title", "author", "group"};
  const std::size_t sizes[3] = {35, 20, 20};
  std::size_t count = 0;
  for (std::size_t at = 0;; ++count) {
    const std::size_t comma = argument.find(',', at);
    // count reaches 3 only after a third comma, so even an empty fourth part is refused.
    if (count == 3) {
      *why = "--sauce takes at most three parts, TITLE,AUTHOR,GROUP";
      return std::nullopt;
    }
    const std::string_view text =
        argument.substr(at, comma == std::string_view::npos ? comma : comma - at);
    tools::FromEditor cp437 = tools::fromEditorText(text);
    bool control = false;
    for (char c : cp437.bytes) control = control || static_cast<unsigned char>(c) < 0x20;
    if (!cp437.problems.empty() || control) {
      *why = std::string("the ") + names[count] + " \"" + std::string(text) +
             "\" has characters that code page 437 cannot hold";
      return std::nullopt;
    }
    // Measured after conversion, because the fields count code page 437 bytes: an e-acute takes
    // two bytes in UTF-8 but one here.
    if (cp437.bytes.size() > sizes[count]) {
      *why = std::string("the ") + names[count] + " \"" + std::string(text) + "\" is longer than " +
             std::to_string(sizes[count]) + " characters";
      return std::nullopt;
    }
    parts[count] = std::move(cp437.bytes);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return SauceNames{parts[0], parts[1], parts[2]};
}

std::string sauceRecord(const SauceNames& names, std::uint32_t dataSize, std::uint8_t dataType,
                        std::uint8_t fileType, std::uint16_t info1, std::uint16_t info2,
                        std::uint16_t info3, std::uint8_t flags, std::string_view font) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Eight digits and the NUL that strftime adds; only the digits go into the record.
  char date[9];
  std::strftime(date, sizeof date, "%Y%m%d", &local);

  std::string record = "\x1ASAUCE00";
  putPadded(record, names.title, 35, ' ');
  putPadded(record, names.author, 20, ' ');
  putPadded(record, names.group, 20, ' ');
  record += std::string_view(date, 8);
  putWord(record, dataSize, 4);
  record += static_cast<char>(dataType);
  record += static_cast<char>(fileType);
  putWord(record, info1, 2);
  putWord(record, info2, 2);
  putWord(record, info3, 2);
  // Bytes 102 and 103, which splitSauce skips; they keep the comment count at 104 and the flags at
  // 105.
  putWord(record, 0, 2);
  record += '\0';  // no comment block
  record += static_cast<char>(flags);
  putPadded(record, font, 22, '\0');
  return record;
}

}  // namespace kavro::view
