#pragma once

namespace kavro {

/// A colour number (0-15) in the other order: the PC numbers blue 1 and red 4,
/// SGR red 1 and blue 4. Bits 0 and 2 change places and the bright bit stays,
/// so the same call goes either way.
int swapRedAndBlue(int colour);

}  // namespace kavro
