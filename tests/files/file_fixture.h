#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "files/text_channel.h"
#include "platform/failure.h"
#include "support/test_support.h"

namespace kavro::test {

/// Each test in a fresh temporary folder (under $TMPDIR) that is also the
/// current directory, since channels open plain names; every channel is
/// closed again afterwards.
class FileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    closeAllQuietly();
    std::filesystem::current_path(home_);
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

  static void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
  }
  static std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void makeReadOnly(const std::string& name) { ::chmod(name.c_str(), 0444); }

  /// The names in the current directory, exactly as spelled.
  static std::set<std::string> listing() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path home_;
  test::TempDir dir_;  // made with the fixture, removed after TearDown
};

}  // namespace kavro::test

/// The statement must raise `expected`, and the report must name the line of
/// the statement in the calling test file.
#define EXPECT_RAISES(statement, expected)                                            \
  do {                                                                                \
    const unsigned raiseLine = __LINE__;                                              \
    try {                                                                             \
      statement;                                                                      \
      ADD_FAILURE() << "no failure raised by: " #statement;                           \
    } catch (const ::kavro::RunFailure& raised) {                                     \
      EXPECT_EQ(raised.failure, expected) << ::kavro::failureMessage(raised.failure); \
      EXPECT_EQ(raised.site.line(), raiseLine);                                       \
      EXPECT_EQ(std::filesystem::path(raised.site.file_name()).filename(),            \
                std::filesystem::path(__FILE__).filename());                          \
    }                                                                                 \
  } while (0)
