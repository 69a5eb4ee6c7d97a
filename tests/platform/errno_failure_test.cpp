#include "platform/errno_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kavro::host {
namespace {

struct Case {
  Operation operation;
  std::vector<int> errors;
  Failure failure;
};

// The host's whole list, each error where it can come from. A short write
// has no errno: the writers raise Disk full for it themselves.
const std::vector<Case> kCases = {
    // A missing file; a missing or non-directory path part.
    {Operation::Open, {ENOENT}, Failure::FileNotFound},
    {Operation::Rename, {ENOENT}, Failure::FileNotFound},
    {Operation::LookUp, {ENOENT, ENOTDIR}, Failure::PathNotFound},
    {Operation::Open, {ENOTDIR}, Failure::PathNotFound},
    {Operation::Rename, {ENOTDIR}, Failure::PathNotFound},
    // Refused.
    {Operation::Open, {EACCES, EPERM, EROFS, ETXTBSY, EBUSY}, Failure::PermissionDenied},
    {Operation::LookUp, {EACCES, EPERM}, Failure::PermissionDenied},
    {Operation::ReadWrite, {EACCES, EPERM, EROFS}, Failure::PermissionDenied},
    // A directory (or a device, a FIFO) where a file is wanted, and the rest.
    {Operation::Open, {EISDIR, EEXIST, ELOOP, ENOTEMPTY, EXDEV}, Failure::PathFileAccessError},
    {Operation::LookUp, {EISDIR, ELOOP}, Failure::PathFileAccessError},
    {Operation::ReadWrite, {EISDIR}, Failure::PathFileAccessError},
    {Operation::Open, {EMFILE, ENFILE}, Failure::TooManyFiles},
    {Operation::Open, {ENOSPC, EDQUOT, EFBIG}, Failure::DiskFull},
    {Operation::ReadWrite, {ENOSPC, EDQUOT, EFBIG}, Failure::DiskFull},
    {Operation::Open, {EIO}, Failure::DeviceIoError},
    {Operation::ReadWrite, {EIO, EBADF, EINVAL, ENXIO, EBUSY, ETXTBSY}, Failure::DeviceIoError},
    {Operation::Open, {ENAMETOOLONG, EILSEQ, EINVAL}, Failure::BadFileName},
    {Operation::Open, {ENXIO, ENODEV}, Failure::DeviceUnavailable},
    // A rename never replaces: whatever refuses it means the new name is taken.
    {Operation::Rename,
     {EEXIST, ENOTEMPTY, EACCES, EPERM, EROFS, EBUSY, ETXTBSY},
     Failure::FileAlreadyExists},
    {Operation::Rename, {EXDEV}, Failure::RenameAcrossDisks},
    {Operation::Rename, {EINVAL, EISDIR, ELOOP, ENOSPC, EIO}, Failure::IllegalFunctionCall},
    // A file that cannot go is an access error; anything else, it was gone.
    {Operation::Delete, {EACCES, EPERM, EROFS, EBUSY}, Failure::PathFileAccessError},
    {Operation::Delete, {ENOENT, ENOTDIR, EISDIR, ETXTBSY, EIO}, Failure::FileNotFound},
    {Operation::Start, {ENOMEM, EAGAIN}, Failure::OutOfMemory},
    {Operation::Start, {ENOENT, EACCES, ENOEXEC, E2BIG, ETXTBSY}, Failure::IllegalFunctionCall},
};

TEST(ErrnoFailure, EachOperationMapsTheHostsErrors) {
  for (const Case& c : kCases) {
    for (int error : c.errors) {
      EXPECT_EQ(failureForErrno(c.operation, error), c.failure)
          << "operation " << static_cast<int>(c.operation) << ", " << std::strerror(error);
    }
  }
}

}  // namespace
}  // namespace kavro::host
