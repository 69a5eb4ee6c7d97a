/*
 * Keeps text files open under channel numbers, in one shared table whose slots hold the file, its
 * resolved name, its direction and its buffers. An open call tests the number, the name and the
 * other slots before it fills one; later calls find the slot by number, check its direction and
 * pass the work to its buffer. A write that fails closes its channel before the failure is raised,
 * so the slot is free again.
 */
#include "files/text_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "files/channel_table.h"
#include "platform/errno_failure.h"
#include "platform/host_files.h"

namespace kavro {
namespace {

using channels::Channel;
using channels::Direction;
using channels::openChannel;
using channels::table;

constexpr std::size_t kAppendScan = 128;

// Never raises: the failure path closes through here too.
std::optional<Failure> closeChannel(Channel& c) {
  std::optional<Failure> failure;
  if (c.direction != Direction::Input) failure = c.output.flush();
  // The flush has to come first, as it writes through this file. close() stands left of the && so
  // that it runs even after a failed flush, whose failure is then the one kept.
  if (!c.file.close() && !failure)
    failure = host::failureForErrno(host::Operation::ReadWrite, errno);
  c.open = false;
  c.name.clear();
  return failure;
}

// A file that cannot take its bytes is closed before the failure is raised.
[[noreturn]] void failWrite(Channel& c, Failure failure, Site site) {
  // What this close returns is dropped: the write's own failure is the one to report.
  closeChannel(c);
  raiseFailure(failure, site);
}

Channel& outputChannel(int channel, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction == Direction::Input) raiseFailure(Failure::BadFileMode, site);
  return c;
}

void openFile(std::string_view name, int channel, Direction direction, Site site) {
  // The range test comes before the number is used as an index.
  if (channel < 1 || channel > channels::kChannels)
    raiseFailure(Failure::BadFileNameOrNumber, site);
  if (table[channel].open) raiseFailure(Failure::FileAlreadyOpen, site);
  if (!host::acceptableName(name)) raiseFailure(Failure::BadFileName, site);

  std::string resolved = host::resolvedName(name);
  for (const Channel& other : table) {
    if (other.open && other.name == resolved &&
        (direction != Direction::Input || other.direction != Direction::Input)) {
      raiseFailure(Failure::FileAlreadyOpen, site);
    }
  }

  const host::Access access = direction == Direction::Input    ? host::Access::Read
                              : direction == Direction::Output ? host::Access::Write
                                                               : host::Access::ReadWrite;
  // The slot is still untouched here, so a failed open leaves the channel free.
  host::NamedFile file = host::openNamedFile(name, access);
  if (file.failure) raiseFailure(*file.failure, site);

  Channel& c = table[channel];
  c.file = std::move(file.file);
  c.direction = direction;
  c.name = std::move(resolved);
  if (direction == Direction::Input) {
    c.input.start(c.file.get());
  } else {
    // Append keeps the old contents; Output has some to cut only when the file existed.
    c.output.start(c.file.get(), file.existed && direction == Direction::Output);
  }
  c.open = true;
}

// Appending starts at the first 0x1A of the last 128 bytes, else at the end.
void placeAppendPosition(Channel& c, Site site) {
  auto fail = [&]() {
    // errno is turned into a failure before the close, which can change it.
    Failure failure = host::failureForErrno(host::Operation::ReadWrite, errno);
    closeChannel(c);
    raiseFailure(failure, site);
  };
  long long size = host::fileSize(c.file.get());
  if (size < 0) fail();
  long long position = size;
  if (size > 0) {
    char tail[kAppendScan];
    long long length = std::min<long long>(size, kAppendScan);
    // With 1000 bytes, length is 128 and the read starts at 872; a mark at tail[100] gives
    // position 972, and the next write goes over the mark. A 50-byte file is read from 0.
    long got =
        host::readBlockAt(c.file.get(), tail, static_cast<std::size_t>(length), size - length);
    if (got < 0) fail();
    const void* mark = std::memchr(tail, kEndOfData, static_cast<std::size_t>(got));
    if (mark != nullptr) position = size - length + (static_cast<const char*>(mark) - tail);
  }
  if (!host::seekTo(c.file.get(), position)) fail();
}

}  // namespace

void openInput(std::string_view name, int channel, Site site) {
  openFile(name, channel, Direction::Input, site);
}

void openOutput(std::string_view name, int channel, Site site) {
  openFile(name, channel, Direction::Output, site);
}

void openAppend(std::string_view name, int channel, Site site) {
  openFile(name, channel, Direction::Append, site);
  placeAppendPosition(table[channel], site);
}

std::string readLine(int channel, Site site) {
  std::string line;
  readLineInto(channel, line, site);
  return line;
}

void readLineInto(int channel, std::string& line, Site site) {
  channels::inputChannel(channel, site).input.readLine(line, site);
}

bool atEnd(int channel, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction != Direction::Input) raiseFailure(Failure::BadFileMode, site);
  return !c.input.dataLeft(site);
}

void printLine(int channel, std::string_view text, Site site) {
  Channel& c = outputChannel(channel, site);
  if (std::optional<Failure> failure = c.output.putLine(text)) failWrite(c, *failure, site);
}

char* placeLine(int channel, std::size_t size, Site site) {
  // Nothing reaches the file here, so there is no write failure to close on. An empty block takes
  // up to 509 bytes, since 509 + 2 stays below 512.
  return outputChannel(channel, site).output.placeLine(size);
}

void printLines(int channel, const LineTable& lines, std::size_t first, std::size_t last,
                Site site) {
  Channel& c = outputChannel(channel, site);
  lines.forEachPiece(first, last, [&](const char* data, std::size_t size) {
    // put adds no line ends, so the pieces must bring theirs. failWrite throws, which ends the
    // walk at the first failure.
    if (std::optional<Failure> failure = c.output.put(data, size)) failWrite(c, *failure, site);
  });
}

bool isOpenOnChannel(std::string_view name) {
  std::string resolved = host::resolvedName(name);
  return std::any_of(table.begin(), table.end(),
                     [&](const Channel& c) { return c.open && c.name == resolved; });
}

namespace {

// Every channel is closed, whatever one of them meets; the first failure is
// the one to tell.
std::optional<Failure> closeEveryChannel() {
  std::optional<Failure> first;
  for (Channel& c : table) {
    if (!c.open) continue;
    std::optional<Failure> failure = closeChannel(c);
    if (failure && !first) first = failure;
  }
  return first;
}

}  // namespace

void closeAll(Site site) {
  // Raised only after the whole table has been gone through.
  if (std::optional<Failure> failure = closeEveryChannel()) raiseFailure(*failure, site);
}

bool closeAllQuietly() { return !closeEveryChannel(); }

}  // namespace kavro
