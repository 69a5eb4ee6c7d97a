#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro {

/// One news phase on these bytes as NEWS.TXT in the current folder. A raised
/// failure ends only this run; channels and the record are reset afterwards,
/// so that runs do not depend on each other.
void runNewsPhaseOn(const std::uint8_t* data, std::size_t size);

/// Whether NEWS.TXT in the current folder gives the same lines, run after
/// run of them up to a "/***/" line, read in bulk by readLinesUntil as read
/// one by one by readLine, and the same failure where one comes.
bool linesReadAlike();

}  // namespace kavro
