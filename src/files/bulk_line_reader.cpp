/*
 * Resolves the channel number, insists on an input channel and leaves the reading to that
 * channel's buffer.
 */
#include "files/bulk_line_reader.h"

#include "files/channel_table.h"

namespace kavro {

void readLinesUntil(int channel, std::string_view stop, LineTable& lines, std::size_t& budget,
                    Site site) {
  channels::inputChannel(channel, site).input.readLinesUntil(stop, lines, budget, site);
}

}  // namespace kavro
