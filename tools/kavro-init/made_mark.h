#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::init {

// Every tool file kavro-init makes ends in one marker line that carries the
// checksum of the bytes above it, as `cksum` computes it, so that a later
// kavro-init (and the operator: sed '$d' FILE | cksum) can tell a file it
// made and nobody changed since from every other file.

/// The POSIX cksum CRC of the bytes (the first number `cksum` prints).
std::uint32_t posixChecksum(std::string_view bytes);

/// The bytes with the marker line added (after a line end of their own when
/// they do not end in one).
std::string withMadeMark(std::string_view bytes);

enum class MadeMark {
  None,     ///< no marker line: not made by kavro-init, or made before it marked its files
  Intact,   ///< the marker's checksum holds: unchanged since kavro-init made it
  Changed,  ///< a marker line whose checksum no longer holds: changed since
};

/// What the marker line says of these bytes.
MadeMark madeMarkOf(std::string_view bytes);

}  // namespace kavro::init
