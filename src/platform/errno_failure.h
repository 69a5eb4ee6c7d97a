#pragma once

#include "platform/failure.h"

namespace kavro::host {

/// What the system was asked for when it set errno: the same errno stands
/// for a different failure in each.
enum class Operation {
  Open,       ///< opening or creating a file
  LookUp,     ///< searching the directories of a name
  ReadWrite,  ///< reading, writing, cutting or closing an open file
  Rename,
  Delete,
  Start,  ///< starting an outside program
};

/// The failure that an errno from that operation maps to.
Failure failureForErrno(Operation operation, int error);

}  // namespace kavro::host
