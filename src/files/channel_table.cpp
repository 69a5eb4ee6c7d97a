/*
 * Defines the one shared channel table, with entries indexed directly by channel number.
 */
#include "files/channel_table.h"

namespace kavro::channels {

std::array<Channel, kChannels + 1> table;

}  // namespace kavro::channels
