/*
 * Checks that a tool's path survives being quoted into a wrapper script and read back, for both
 * roles and for the earlier script form.
 */
#include "kavro-init/tool_wrapper.h"

#include <gtest/gtest.h>

namespace kavro::init {
namespace {

TEST(ToolWrapper, NamesItsToolAsTheShellReadsItBack) {
  // Spaces, a single quote, $ and backticks would each change the path if the shell expanded them.
  for (const std::string path : {"/usr/bin/mecca", "/opt/board tools/it's/mecca", "/x/$HOME/`a`"}) {
    for (ToolRole role : {ToolRole::Converter, ToolRole::Compiler}) {
      EXPECT_EQ(wrappedToolPath(wrapperScript(path, role)), path);
      EXPECT_EQ(wrappedToolPath(earlierWrapperScript(path, role)), path);
    }
  }
  EXPECT_EQ(wrappedToolPath("#!/bin/sh\necho mine\n"), std::nullopt);
  EXPECT_EQ(wrappedToolPath("tool=/usr/bin/mecca\n"), std::nullopt);
}

}  // namespace
}  // namespace kavro::init
