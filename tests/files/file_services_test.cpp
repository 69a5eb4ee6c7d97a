/*
 * Checks probing, renaming and deleting by names that match files in any mix of upper and lower
 * case, on a file system that keeps such spellings apart. Each test sets up files in its own empty
 * current directory, makes the calls, and compares contents or the whole listing, so that a
 * refused call is also shown to have changed nothing. Open channels block renaming and deleting,
 * and are closed before the test goes on.
 */
#include "files/file_services.h"

#include <sys/stat.h>

#include <set>
#include <string>

#include "files/file_fixture.h"

namespace kavro {
namespace {

using test::FileFixture;

using FileServices = FileFixture;

// A link counts as what it points to: LINK.MEC is found through HEADER.MEC, while the dangling one
// is not. Directories, dot names and a missing folder give 0 without a failure; only a wildcard
// raises one.
TEST_F(FileServices, ProbeFindsOnlyOrdinaryFiles) {
  writeFile("HEADER.MEC", "h");
  writeFile("LOCKED.TXT", "r");
  makeReadOnly("LOCKED.TXT");
  writeFile(".hidden", "x");
  std::filesystem::create_directory("news.txt");
  std::filesystem::create_symlink("HEADER.MEC", "link.mec");
  std::filesystem::create_symlink("NOWHERE", "dangling.mec");

  struct Probe {
    const char* name;
    int found;
  };
  for (const Probe& p : std::vector<Probe>{{"header.mec", 1},
                                           {"Header.Mec", 1},
                                           {"locked.txt", 1},
                                           {"LINK.MEC", 1},
                                           {"news.txt", 0},
                                           {".hidden", 0},
                                           {"dangling.mec", 0},
                                           {"footer.mec", 0},
                                           {"nodir/header.mec", 0}}) {
    EXPECT_EQ(probeFile(p.name), p.found) << p.name;
  }
  EXPECT_RAISES(probeFile("head*.mec"), Failure::BadFileName);
}

TEST_F(FileServices, RenameGivesTheUpperCaseName) {
  writeFile("kavro.mec", "contents\r\n");
  ::chmod("kavro.mec", 0640);
  // The source is found although its case differs, and the new name is stored in capitals whatever
  // the caller wrote.
  renameFile("KAVRO.MEC", "kavro.tmp");
  EXPECT_EQ(listing(), std::set<std::string>{"KAVRO.TMP"});
  EXPECT_EQ(readFile("KAVRO.TMP"), "contents\r\n");
  struct stat info;
  ASSERT_EQ(::stat("KAVRO.TMP", &info), 0);
  // The mask leaves the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "attributes stay";
}

TEST_F(FileServices, RenameNeverReplaces) {
  writeFile("KAVRO.MEC", "new\r\n");
  writeFile("Kavro.Tmp", "left over\r\n");
  std::filesystem::create_directory("HEADER.TMP");
  EXPECT_RAISES(renameFile("kavro.mec", "kavro.tmp"), Failure::FileAlreadyExists);
  EXPECT_RAISES(renameFile("kavro.mec", "header.tmp"), Failure::FileAlreadyExists);
  // The file's own name in another spelling counts as taken, so a rename cannot be used to change
  // case alone.
  EXPECT_RAISES(renameFile("kavro.mec", "Kavro.Mec"), Failure::FileAlreadyExists);
  // Nothing called .kavro exists here; a target that starts with a dot gets the same failure all
  // the same.
  EXPECT_RAISES(renameFile("kavro.mec", ".kavro"), Failure::FileAlreadyExists);
  EXPECT_EQ(readFile("KAVRO.MEC"), "new\r\n");
  EXPECT_EQ(readFile("Kavro.Tmp"), "left over\r\n");
  EXPECT_EQ(listing(), (std::set<std::string>{"KAVRO.MEC", "Kavro.Tmp", "HEADER.TMP"}));
}

TEST_F(FileServices, RenameFailures) {
  writeFile("KAVRO.MEC", "x");
  std::filesystem::create_directory("SUB");
  EXPECT_RAISES(renameFile("missing.mec", "other.mec"), Failure::FileNotFound);
  // A directory as the source is reported as if nothing were there. A missing folder on either
  // side has its own failure, PathNotFound.
  EXPECT_RAISES(renameFile("sub", "other.mec"), Failure::FileNotFound);
  EXPECT_RAISES(renameFile("nodir/kavro.mec", "other.mec"), Failure::PathNotFound);
  EXPECT_RAISES(renameFile("kavro.mec", "nodir/other.mec"), Failure::PathNotFound);
  EXPECT_RAISES(renameFile("kavro.m?c", "other.mec"), Failure::BadFileName);
  EXPECT_RAISES(renameFile("kavro.mec", "a|b"), Failure::BadFileName);
  // The channel was opened under one spelling and the rename uses another, so the open file must
  // be recognised whatever the case.
  openInput("kavro.mec", 1);
  EXPECT_RAISES(renameFile("Kavro.Mec", "other.mec"), Failure::FileAlreadyOpen);
  closeAll();
  EXPECT_EQ(listing(), (std::set<std::string>{"KAVRO.MEC", "SUB"}));

  renameFile("kavro.mec", "SUB/moved.mec");  // a directory part is taken as given
  EXPECT_EQ(readFile("SUB/MOVED.MEC"), "x");
}

TEST_F(FileServices, RenameAcrossFileSystems) {
  struct stat here, there;
  // Differing st_dev values prove two file systems; on a single one the rename would simply
  // succeed.
  if (::stat(".", &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  writeFile("KAVRO.MEC", "x");
  // The process id keeps parallel runs apart. The name is in capitals already, so exists() below
  // looks for the spelling a rename would have made.
  const std::string elsewhere = "/dev/shm/K" + std::to_string(::getpid()) + ".MEC";
  EXPECT_RAISES(renameFile("kavro.mec", elsewhere), Failure::RenameAcrossDisks);
  EXPECT_EQ(readFile("KAVRO.MEC"), "x");
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

TEST_F(FileServices, DeleteRemovesOrdinaryFilesOnly) {
  writeFile("kavro.tmp", "a");
  writeFile("KAVRO.TMP", "b");
  writeFile("OTHER.TMP", "c");
  deleteFile("Kavro.Tmp");
  EXPECT_EQ(listing(), std::set<std::string>{"OTHER.TMP"}) << "every spelling that matches";

  writeFile(".hidden", "h");
  std::filesystem::create_directory("DIR.TMP");
  writeFile("LOCKED.TMP", "keep");
  makeReadOnly("LOCKED.TMP");
  // One read-only match is enough to refuse the whole call: the writable locked.tmp must survive
  // along with LOCKED.TMP.
  writeFile("locked.tmp", "also kept");
  EXPECT_RAISES(deleteFile("missing.tmp"), Failure::FileNotFound);
  EXPECT_RAISES(deleteFile(".hidden"), Failure::FileNotFound);
  EXPECT_RAISES(deleteFile("dir.tmp"), Failure::FileNotFound);
  // Unlike renameFile, which raises PathNotFound, deleting in a missing folder gives FileNotFound.
  EXPECT_RAISES(deleteFile("nodir/other.tmp"), Failure::FileNotFound);
  EXPECT_RAISES(deleteFile("locked.tmp"), Failure::PathFileAccessError);
  EXPECT_RAISES(deleteFile("*.tmp"), Failure::BadFileName);
  openAppend("other.tmp", 2);
  EXPECT_RAISES(deleteFile("OTHER.TMP"), Failure::FileAlreadyOpen);
  closeAll();
  EXPECT_EQ(listing(),
            (std::set<std::string>{"OTHER.TMP", ".hidden", "DIR.TMP", "LOCKED.TMP", "locked.tmp"}));
  EXPECT_EQ(readFile("LOCKED.TMP"), "keep");
}

}  // namespace
}  // namespace kavro
