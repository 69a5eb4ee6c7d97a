#include "files/text_channel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "files/channel_table.h"
#include "platform/errno_failure.h"
#include "platform/host_files.h"

namespace kavro {
namespace {

using channels::Channel;
using channels::dataLeft;
using channels::Direction;
using channels::inputChannel;
using channels::kBlock;
using channels::nextLineByte;
using channels::openChannel;
using channels::readRest;
using channels::table;

constexpr std::size_t kAppendScan = 128;

void release(Channel& c) {
  c.open = false;
  c.name.clear();
  c.count = 0;
  c.index = 0;
  c.endOfData = false;
  c.pendingReplace = false;
}

// Writes the buffer in one piece; the first write of an output channel cuts
// the old contents first.
std::optional<Failure> writeBuffer(Channel& c) {
  if (c.pendingReplace) {
    if (!host::cutToEmpty(c.file.get()))
      return host::failureForErrno(host::Operation::ReadWrite, errno);
    c.pendingReplace = false;
  }
  if (c.count == 0) return std::nullopt;
  long written = host::writeBlock(c.file.get(), c.buffer.data(), c.count);
  if (written < 0) return host::failureForErrno(host::Operation::ReadWrite, errno);
  if (static_cast<std::size_t>(written) < c.count) {
    // What did reach the file leaves the buffer: a later try writes the
    // rest after it, never those bytes a second time.
    std::memmove(c.buffer.data(), c.buffer.data() + written,
                 c.count - static_cast<std::size_t>(written));
    c.count -= static_cast<std::size_t>(written);
    return Failure::DiskFull;
  }
  c.count = 0;
  return std::nullopt;
}

// Never raises: the failure path closes through here too.
std::optional<Failure> closeChannel(Channel& c) {
  std::optional<Failure> failure;
  if (c.direction != Direction::Input) failure = writeBuffer(c);
  if (!c.file.close() && !failure)
    failure = host::failureForErrno(host::Operation::ReadWrite, errno);
  release(c);
  return failure;
}

// A full buffer leaves at once; a file that cannot take it is closed before
// the failure is raised.
void writeFullBuffer(Channel& c, Site site) {
  if (std::optional<Failure> failure = writeBuffer(c)) {
    closeChannel(c);
    raiseFailure(*failure, site);
  }
}

void put(Channel& c, const char* data, std::size_t size, Site site) {
  while (size > 0) {
    std::size_t part = std::min(size, kBlock - c.count);
    std::memcpy(c.buffer.data() + c.count, data, part);
    c.count += part;
    data += part;
    size -= part;
    if (c.count == kBlock) writeFullBuffer(c, site);
  }
}

// A line that fills the buffer. Kept out of printLine, so that the usual
// line there costs a copy and little else.
[[gnu::noinline]] void putLine(Channel& c, std::string_view text, Site site) {
  put(c, text.data(), text.size(), site);
  constexpr char kLineEnd[] = {kCr, kLf};
  put(c, kLineEnd, sizeof kLineEnd, site);
}

void openFile(std::string_view name, int channel, Direction direction, Site site) {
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
  host::NamedFile file = host::openNamedFile(name, access);
  if (file.failure) raiseFailure(*file.failure, site);

  Channel& c = table[channel];
  c.file = std::move(file.file);
  c.direction = direction;
  c.name = std::move(resolved);
  c.pendingReplace =
      file.existed && direction == Direction::Output;  // the rest is as release() left it
  c.open = true;
}

// Appending starts at the first 0x1A of the last 128 bytes, else at the end.
void placeAppendPosition(Channel& c, Site site) {
  auto fail = [&]() {
    Failure failure = host::failureForErrno(host::Operation::ReadWrite, errno);
    closeChannel(c);
    raiseFailure(failure, site);
  };
  long long size = host::fileSize(c.file.get());
  if (size < 0) fail();
  long long position = size;
  if (size > 0) {
    long long tail = std::min<long long>(size, kAppendScan);
    long got = host::readBlockAt(c.file.get(), c.buffer.data(), static_cast<std::size_t>(tail),
                                 size - tail);
    if (got < 0) fail();
    const void* mark = std::memchr(c.buffer.data(), kEndOfData, static_cast<std::size_t>(got));
    if (mark != nullptr)
      position = size - tail + (static_cast<const char*>(mark) - c.buffer.data());
  }
  if (!host::seekTo(c.file.get(), position)) fail();
}

// The length of the line at the read index when it lies whole in the block
// and ends there in CR LF, as nearly every line does.
std::optional<std::size_t> wholeLine(const Channel& c) {
  const std::size_t next = nextLineByte(c, c.index);
  if (next + 1 < c.count && c.buffer[next] == kCr && c.buffer[next + 1] == kLf) {
    return next - c.index;
  }
  return std::nullopt;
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
  Channel& c = inputChannel(channel, site);
  line.clear();
  if (!dataLeft(c, site)) raiseFailure(Failure::InputPastEndOfFile, site);

  try {
    if (std::optional<std::size_t> size = wholeLine(c)) {
      line.assign(c.buffer.data() + c.index, *size);
      c.index += *size + 2;
      return;
    }
    static char scratch[kLongestLine];
    const std::size_t size = readRest(c, scratch, 0, site);
    line.assign(scratch, size);
  } catch (const std::bad_alloc&) {
    // The system's memory, not the record's own limit, has run out.
    raiseFailure(Failure::OutOfMemory, site);
  }
}

bool atEnd(int channel, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction != Direction::Input) raiseFailure(Failure::BadFileMode, site);
  return !dataLeft(c, site);
}

void printLine(int channel, std::string_view text, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction == Direction::Input) raiseFailure(Failure::BadFileMode, site);
  if (c.count + text.size() + 2 < kBlock) {
    std::memcpy(c.buffer.data() + c.count, text.data(), text.size());
    c.count += text.size();
    c.buffer[c.count++] = kCr;
    c.buffer[c.count++] = kLf;
    return;
  }
  putLine(c, text, site);
}

char* placeLine(int channel, std::size_t size, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction == Direction::Input) raiseFailure(Failure::BadFileMode, site);
  if (c.count + size + 2 >= kBlock) return nullptr;
  char* at = c.buffer.data() + c.count;
  c.count += size;
  c.buffer[c.count++] = kCr;
  c.buffer[c.count++] = kLf;
  return at;
}

void printLines(int channel, const LineTable& lines, std::size_t first, std::size_t last,
                Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction == Direction::Input) raiseFailure(Failure::BadFileMode, site);
  lines.forEachPiece(first, last,
                     [&](const char* data, std::size_t size) { put(c, data, size, site); });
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
  if (std::optional<Failure> failure = closeEveryChannel()) raiseFailure(*failure, site);
}

bool closeAllQuietly() { return !closeEveryChannel(); }

}  // namespace kavro
