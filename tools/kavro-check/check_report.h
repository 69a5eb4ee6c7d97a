#pragma once

#include <string>
#include <vector>

#include "kavro-check/news_check.h"

namespace kavro::check {

/// The report for the news source and its statement files, every byte of
/// the files' own text made visible.
std::string formatReport(const FileCheck& news, const std::vector<FileCheck>& statements);

/// 0 when the run's news phase would succeed; 1 when it would fail or there
/// is no source to read.
int exitStatus(const FileCheck& news);

}  // namespace kavro::check
