#pragma once

// The failure vocabulary every folder may use: the numbers, their messages
// and the one failure path. The report that ends a run is written above the
// console, in driver/failure_report.

#include <cstdint>
#include <source_location>
#include <string_view>

namespace kavro {

/// Failure numbers; each has one fixed message.
enum class Failure : std::uint8_t {
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  OutOfStringSpace = 14,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  FileAlreadyExists = 58,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  RenameAcrossDisks = 74,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

/// Where a failing operation was called from. Service operations take it as
/// a defaulted last parameter so that the report names the calling phase.
using Site = std::source_location;

/// What raiseFailure throws; only the program's entry point catches it.
struct RunFailure {
  Failure failure;
  Site site;
};

/// The fixed message of a failure number.
std::string_view failureMessage(Failure failure);

/// The one failure path: never returns.
[[noreturn]] void raiseFailure(Failure failure, Site site = Site::current());

}  // namespace kavro
