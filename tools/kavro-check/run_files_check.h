#pragma once

#include <string_view>
#include <vector>

#include "checks/news_check.h"

namespace kavro::check {

/// The folder's other files as a run meets them: tool files that cannot be
/// run, and files left by a run that was stopped. One FileCheck for each file
/// with a problem, in the order a run meets them; `failure` set where the run
/// would end with it.
std::vector<FileCheck> checkRunFiles(std::string_view folder);

}  // namespace kavro::check
