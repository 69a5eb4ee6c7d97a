#include "platform/errno_failure.h"

#include <array>
#include <cerrno>
#include <cstddef>

namespace kavro::host {
namespace {

// Short names for the table, with the messages they stand for.
constexpr Failure kNotFound = Failure::FileNotFound;        // File not found
constexpr Failure kNoPath = Failure::PathNotFound;          // Path not found
constexpr Failure kDenied = Failure::PermissionDenied;      // Permission denied
constexpr Failure kTooMany = Failure::TooManyFiles;         // Too many files
constexpr Failure kFull = Failure::DiskFull;                // Disk full
constexpr Failure kDeviceIo = Failure::DeviceIoError;       // Device I/O error
constexpr Failure kBadName = Failure::BadFileName;          // Bad file name
constexpr Failure kNoDevice = Failure::DeviceUnavailable;   // Device unavailable
constexpr Failure kAccess = Failure::PathFileAccessError;   // Path/File access error
constexpr Failure kExists = Failure::FileAlreadyExists;     // File already exists
constexpr Failure kAcross = Failure::RenameAcrossDisks;     // Rename across disks
constexpr Failure kIllegal = Failure::IllegalFunctionCall;  // Illegal function call
constexpr Failure kNoMemory = Failure::OutOfMemory;         // Out of memory

struct Row {
  int error;
  std::array<Failure, 6> failure;  // by Operation
};
static_assert(static_cast<std::size_t>(Operation::Start) == 5, "one column per Operation");

// One row per errno, one column per operation. A rename never replaces, so
// whatever refuses it means the new name is taken; a delete that is not
// refused found the file gone.
// clang-format off
constexpr Row kTable[] = {
    //             Open       LookUp     ReadWrite  Rename     Delete     Start
    {ENOENT,       {kNotFound, kNoPath,   kDeviceIo, kNotFound, kNotFound, kIllegal}},
    {ENOTDIR,      {kNoPath,   kNoPath,   kDeviceIo, kNoPath,   kNotFound, kIllegal}},
    {EACCES,       {kDenied,   kDenied,   kDenied,   kExists,   kAccess,   kIllegal}},
    {EPERM,        {kDenied,   kDenied,   kDenied,   kExists,   kAccess,   kIllegal}},
    {EROFS,        {kDenied,   kDenied,   kDenied,   kExists,   kAccess,   kIllegal}},
    {EBUSY,        {kDenied,   kDenied,   kDeviceIo, kExists,   kAccess,   kIllegal}},
    {ETXTBSY,      {kDenied,   kDenied,   kDeviceIo, kExists,   kNotFound, kIllegal}},
    {EMFILE,       {kTooMany,  kTooMany,  kDeviceIo, kIllegal,  kNotFound, kIllegal}},
    {ENFILE,       {kTooMany,  kTooMany,  kDeviceIo, kIllegal,  kNotFound, kIllegal}},
    {ENOSPC,       {kFull,     kFull,     kFull,     kIllegal,  kNotFound, kIllegal}},
    {EDQUOT,       {kFull,     kFull,     kFull,     kIllegal,  kNotFound, kIllegal}},
    {EFBIG,        {kFull,     kFull,     kFull,     kIllegal,  kNotFound, kIllegal}},
    {EIO,          {kDeviceIo, kDeviceIo, kDeviceIo, kIllegal,  kNotFound, kIllegal}},
    {ENAMETOOLONG, {kBadName,  kBadName,  kDeviceIo, kIllegal,  kNotFound, kIllegal}},
    {EILSEQ,       {kBadName,  kBadName,  kDeviceIo, kIllegal,  kNotFound, kIllegal}},
    {EINVAL,       {kBadName,  kBadName,  kDeviceIo, kIllegal,  kNotFound, kIllegal}},
    {ENXIO,        {kNoDevice, kNoDevice, kDeviceIo, kIllegal,  kNotFound, kIllegal}},
    {ENODEV,       {kNoDevice, kNoDevice, kDeviceIo, kIllegal,  kNotFound, kIllegal}},
    {EISDIR,       {kAccess,   kAccess,   kAccess,   kIllegal,  kNotFound, kIllegal}},
    {EEXIST,       {kAccess,   kAccess,   kDeviceIo, kExists,   kNotFound, kIllegal}},
    {ENOTEMPTY,    {kAccess,   kAccess,   kDeviceIo, kExists,   kNotFound, kIllegal}},
    {EXDEV,        {kAccess,   kAccess,   kDeviceIo, kAcross,   kNotFound, kIllegal}},
    {ENOMEM,       {kAccess,   kAccess,   kDeviceIo, kIllegal,  kNotFound, kNoMemory}},
    {EAGAIN,       {kAccess,   kAccess,   kDeviceIo, kIllegal,  kNotFound, kNoMemory}},
};
// Every errno not in the table (ELOOP, for one).
constexpr std::array<Failure, 6> kOther =
                   {kAccess,   kAccess,   kDeviceIo, kIllegal,  kNotFound, kIllegal};
// clang-format on

}  // namespace

Failure failureForErrno(Operation operation, int error) {
  const auto column = static_cast<std::size_t>(operation);
  for (const Row& row : kTable) {
    if (row.error == error) return row.failure[column];
  }
  return kOther[column];
}

}  // namespace kavro::host
