#pragma once

#include <cstddef>
#include <cstdint>

namespace kavro {

/// One news phase on these bytes as NEWS.TXT in the current folder. A raised
/// failure ends only this run; channels and the record are reset afterwards,
/// so that runs do not depend on each other.
void runNewsPhaseOn(const std::uint8_t* data, std::size_t size);

}  // namespace kavro
