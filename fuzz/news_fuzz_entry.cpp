#include "news_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>

#include "files/text_channel.h"
#include "news/ansi_list_writer.h"
#include "news/news_reader.h"
#include "platform/failure.h"

namespace kavro {

void runNewsPhaseOn(const std::uint8_t* data, std::size_t size) {
  std::FILE* source = std::fopen("NEWS.TXT", "wb");
  if (source == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, source) != size) std::abort();
  if (std::fclose(source) != 0) std::abort();
  try {
    generateNewsList("v2.01");
  } catch (const RunFailure&) {
    // The report itself would end the process; here the next input goes on.
  }
  closeAllQuietly();
  resetNewsRecord();
}

}  // namespace kavro
