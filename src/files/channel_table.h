#pragma once

#include <array>
#include <string>

#include "files/input_buffer.h"
#include "files/output_buffer.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"

// The channels behind text_channel.h and bulk_line_reader.h: channel
// numbers to their open files and buffers. Only the files folder's own
// sources use it.

namespace kavro::channels {

inline constexpr int kChannels = 255;

enum class Direction { Input, Output, Append };

struct Channel {
  bool open = false;
  host::FileDescriptor file;
  std::string name;  // resolved, for the "File already open" comparison
  Direction direction = Direction::Input;
  InputBuffer input;    // of an input channel
  OutputBuffer output;  // of an output or append channel
};

/// Entry 0 is never used.
extern std::array<Channel, kChannels + 1> table;

/// The open channel of that number, else "Bad file name or number".
inline Channel& openChannel(int channel, Site site) {
  if (channel < 1 || channel > kChannels || !table[channel].open) {
    raiseFailure(Failure::BadFileNameOrNumber, site);
  }
  return table[channel];
}
/// The same for reading: an output channel is "Input past end of file".
inline Channel& inputChannel(int channel, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction != Direction::Input) raiseFailure(Failure::InputPastEndOfFile, site);
  return c;
}

}  // namespace kavro::channels
