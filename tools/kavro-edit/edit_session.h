#pragma once

#include <optional>
#include <string>

#include "common/news_item.h"

namespace kavro::edit {

/// What the command line asks for.
struct EditRequest {
  std::string name = "NEWS.TXT";  ///< found without regard to letter case
  bool add = false;               ///< else the whole file in the editor
  std::string title;              ///< of the added item, UTF-8
  std::optional<tools::CalendarDate> date;
  bool last = false;    ///< the added item after the others
  bool noWait = false;  ///< end at once (status 75) while another writer is busy
};

/// One edit from start to end: the private copy, the editor, the check of
/// what comes back, the operator's choice where something is wrong, the
/// install. The folder's writer lock is held to read the file and to
/// install it, never while the editor runs or the operator is asked. Says
/// what happened and returns the exit status: 0 installed or unchanged, 1
/// stopped with the file as it was.
int runEdit(const EditRequest& request);

}  // namespace kavro::edit
