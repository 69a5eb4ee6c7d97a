/*
 * Gives a folder its first NEWS.TXT from the installed example; a file already there counts as
 * success, so running it again is harmless to the operator's news.
 */
#include "kavro-init/example_news.h"

#include <optional>

#include "kavro-init/folder_setup.h"
#include "kavro-init/init_report.h"
#include "platform/host_files.h"

namespace kavro::init {

int placeExampleNews(const std::string& folder, const std::string& examplePath) {
  std::optional<std::string> example = host::readWholeFile(examplePath);
  if (!example) return sayFailure("the example news is missing: " + examplePath);
  Placed placed = placeFile(folder, "NEWS.TXT", *example, false);
  // The error is tested first because made is false both after a failure and for a file already
  // there.
  if (!placed.error.empty()) {
    sayFile(placed.name, "not made: " + placed.error);
    return 1;
  }
  sayFile(placed.name, placed.made ? "made: the example news; put your own news in its place"
                                   : "left as it is (a file of that name is there)");
  return 0;
}

}  // namespace kavro::init
