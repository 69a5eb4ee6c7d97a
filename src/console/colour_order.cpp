/*
 * Masks bits into place: 12 gives 9, higher bits drop out.
 */
#include "console/colour_order.h"

namespace kavro {

int swapRedAndBlue(int colour) {
  return (colour & 0x0A) | ((colour & 1) << 2) | ((colour & 4) >> 2);
}

}  // namespace kavro
