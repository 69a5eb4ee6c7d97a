/*
 * Pins down the marker line that closes a made file, holding the cksum and byte count of what
 * stands above it. withMadeMark appends that line, and madeMarkOf tells from it whether the bytes
 * above still agree.
 */
#include "kavro-init/made_mark.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::init {
namespace {

TEST(MadeMark, ChecksumIsWhatCksumPrints) {
  // Values from `printf ... | cksum`.
  EXPECT_EQ(posixChecksum(""), 4294967295u);
  // The byte count goes into the sum after the data: none for empty input, one byte here.
  EXPECT_EQ(posixChecksum("abc\n"), 1112837078u);
  // 300 is above 255, so its length takes two bytes in the sum.
  EXPECT_EQ(posixChecksum(std::string(300, 'x')), 3786917833u);
}

TEST(MadeMark, TellsMarkedUnchangedAndChangedFiles) {
  // The body is 10 + 7 = 17 bytes, the marker's last number.
  const std::string script = withMadeMark("#!/bin/sh\nexit 0\n");
  EXPECT_EQ(script,
            "#!/bin/sh\nexit 0\n# Made by kavro-init; cksum of the lines above: 2512906546 17\n");
  // A program's bytes get the marker on a line of its own.
  const std::string binary =
      withMadeMark(std::string("\x7F"
                               "ELF\0\x01",
                               6));
  EXPECT_EQ(binary.substr(0, 7), std::string("\x7F"
                                             "ELF\0\x01\n",
                                             7));

  // Changed needs a whole marker as the last line; text after it, or its newline cut off, gives
  // None.
  struct Case {
    std::string bytes;
    MadeMark mark;
  } cases[] = {
      {script, MadeMark::Intact},
      {binary, MadeMark::Intact},
      {withMadeMark(""), MadeMark::Intact},
      {"#!/bin/sh\nexit 1\n" + script.substr(script.find("# Made")), MadeMark::Changed},
      {script + "echo more\n", MadeMark::None},
      {script.substr(0, script.size() - 1), MadeMark::None},
      {"#!/bin/sh\nexit 0\n", MadeMark::None},
      {"", MadeMark::None},
  };
  for (const Case& c : cases) EXPECT_EQ(madeMarkOf(c.bytes), c.mark) << c.bytes;
}

}  // namespace
}  // namespace kavro::init
