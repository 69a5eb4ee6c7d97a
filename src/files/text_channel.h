#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/input_buffer.h"  // kLongestLine
#include "files/line_table.h"
#include "platform/failure.h"

namespace kavro {

// Numbered text-file channels 1..255 with 512-byte buffers. Every failure is
// raised; nothing returns an error. Names resolve case-insensitively in the
// current directory; new files get the upper-case name.
void openInput(std::string_view name, int channel, Site site = Site::current());
void openOutput(std::string_view name, int channel, Site site = Site::current());
void openAppend(std::string_view name, int channel, Site site = Site::current());

/// The next line without its terminator.
std::string readLine(int channel, Site site = Site::current());
/// The same into a caller's buffer, so a hot loop can reuse its storage.
void readLineInto(int channel, std::string& line, Site site = Site::current());
bool atEnd(int channel, Site site = Site::current());
/// The text unchanged, then CR LF.
void printLine(int channel, std::string_view text, Site site = Site::current());
/// A line of size bytes straight into the channel's buffer, when it fits
/// there whole with its CR LF as printLine would put it: the CR LF is set,
/// and the size bytes before it are the caller's to write at once. Else
/// nullptr, and printLine takes the line. Raises as printLine does.
char* placeLine(int channel, std::size_t size, Site site = Site::current());
/// Slots first..last-1 of lines, each as printLine writes it.
void printLines(int channel, const LineTable& lines, std::size_t first, std::size_t last,
                Site site = Site::current());

/// Whether the file of that name (any letter case) is open on a channel.
bool isOpenOnChannel(std::string_view name);

/// Writes every buffer out and frees every channel.
void closeAll(Site site = Site::current());
/// The same on the failure path: raises nothing, closes every channel even
/// when one of them cannot be written; returns false if a write failed.
bool closeAllQuietly();

}  // namespace kavro
