/*
 * Compares the modification times of two fixed names in the current folder, and only when the
 * shown name is KAVRO.ANS.
 */
#include "kavro-view/stale_bulletin.h"

#include "platform/ascii_text.h"
#include "platform/host_files.h"

namespace kavro::view {

std::optional<std::string> staleBulletinWarning(std::string_view shown) {
  if (asciiUpper(shown) != "KAVRO.ANS") return std::nullopt;
  const host::FileStamp bulletin = host::fileStamp("KAVRO.ANS");
  const host::FileStamp served = host::fileStamp("KAVRO.BBS");
  // Equal times count as up to date; a missing file on either side gives no warning.
  if (!bulletin.found || !served.found || served.modifiedNs >= bulletin.modifiedNs) {
    return std::nullopt;
  }
  return "KAVRO.ANS is newer than KAVRO.BBS: the last run ended before the compiler finished "
         "(see MECCA.LOG); callers still get the earlier bulletin";
}

}  // namespace kavro::view
