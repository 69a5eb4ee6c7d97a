/*
 * Checks who closes a descriptor and when, by asking the kernel as well as the wrappers. Single
 * descriptors are probed by number, while the directory test compares counts of the open ones
 * before and after. Both ways need that nothing else in the process opens or closes descriptors
 * meanwhile, since a freed number is soon handed out again.
 */
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "platform/directory_handle.h"

namespace kavro {
namespace {

bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

std::size_t openDescriptors() {
  std::size_t count = 0;
  // The iterator's own descriptor is counted too; it is there in every count and so cancels out
  // when two are compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST(FileDescriptor, OneOwnerClosesItOnceAndKeepsErrno) {
  int fd = openNull();
  ASSERT_GE(fd, 0);
  {
    host::FileDescriptor file(fd);
    errno = ENOSPC;  // a failure on its way out
  }
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(isOpenDescriptor(fd));

  host::FileDescriptor first(openNull());
  const int moved = first.get();
  host::FileDescriptor second(std::move(first));
  EXPECT_FALSE(first.isOpen());  // NOLINT(bugprone-use-after-move): what a move leaves
  EXPECT_EQ(second.get(), moved);

  host::FileDescriptor third(openNull());
  const int replaced = third.get();
  // third must close what it held before it takes over from second, or the replaced descriptor
  // would leak.
  third = std::move(second);
  EXPECT_FALSE(isOpenDescriptor(replaced));
  EXPECT_EQ(third.get(), moved);
  EXPECT_TRUE(isOpenDescriptor(moved));

  const int handedOver = third.release();
  EXPECT_FALSE(third.isOpen());
  EXPECT_TRUE(isOpenDescriptor(handedOver));
  ::close(handedOver);
}

TEST(FileDescriptor, CloseSaysWhatCloseSays) {
  host::FileDescriptor file(openNull());
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(file.close());  // none left to close

  const int fd = openNull();
  // The number is closed underneath the wrapper, so that its own close has to fail with EBADF.
  host::FileDescriptor closedBehindItsBack(fd);
  ::close(fd);
  errno = 0;
  EXPECT_FALSE(closedBehindItsBack.close());
  EXPECT_EQ(errno, EBADF);
}

TEST(DirectoryHandle, ClosesOnTheWayOutOfAThrow) {
  const std::size_t before = openDescriptors();
  try {
    host::DirectoryHandle dir(".");
    ASSERT_TRUE(dir.isOpen());
    EXPECT_EQ(openDescriptors(), before + 1);
    throw std::runtime_error("out of memory, say");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(openDescriptors(), before);

  host::DirectoryHandle missing("no such folder");
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace kavro
