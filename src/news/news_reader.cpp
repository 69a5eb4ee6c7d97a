#include "news/news_reader.h"

namespace kavro {

NewsRecord& newsRecord() {
  static NewsRecord record;
  return record;
}

void readRecord() {}

}  // namespace kavro
