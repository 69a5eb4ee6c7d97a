/*
 * Gives each failure its message text and throws failures as exceptions. The messages are string
 * literals, so the returned views stay valid for the whole run and nobody has to free them.
 */
#include "platform/failure.h"

namespace kavro {

std::string_view failureMessage(Failure failure) {
  switch (failure) {
    case Failure::IllegalFunctionCall:
      return "Illegal function call";
    case Failure::OutOfMemory:
      return "Out of memory";
    case Failure::OutOfStringSpace:
      return "Out of string space";
    case Failure::BadFileNameOrNumber:
      return "Bad file name or number";
    case Failure::FileNotFound:
      return "File not found";
    case Failure::BadFileMode:
      return "Bad file mode";
    case Failure::FileAlreadyOpen:
      return "File already open";
    case Failure::DeviceIoError:
      return "Device I/O error";
    case Failure::FileAlreadyExists:
      return "File already exists";
    case Failure::DiskFull:
      return "Disk full";
    case Failure::InputPastEndOfFile:
      return "Input past end of file";
    case Failure::BadFileName:
      return "Bad file name";
    case Failure::TooManyFiles:
      return "Too many files";
    case Failure::DeviceUnavailable:
      return "Device unavailable";
    case Failure::PermissionDenied:
      return "Permission denied";
    case Failure::DiskNotReady:
      return "Disk not ready";
    case Failure::DiskMediaError:
      return "Disk-media error";
    case Failure::RenameAcrossDisks:
      return "Rename across disks";
    case Failure::PathFileAccessError:
      return "Path/File access error";
    case Failure::PathNotFound:
      return "Path not found";
  }
  // Reached only by a value that has no case above; a new Failure without its own case would get
  // this text too.
  return "Illegal function call";
}

// The throw carries the failure and its site together by value. Callers count on it not returning:
// the code after their checks runs only when the check has passed.
void raiseFailure(Failure failure, Site site) { throw RunFailure{failure, site}; }

}  // namespace kavro
