#pragma once

#include <cstdio>
#include <vector>

#include "kavro-check/news_check.h"

namespace kavro::check {

/// Writes the report for the news source and its statement files, every
/// byte of the files' own text made visible. The records are read once more
/// for it, row by row.
void writeReport(std::FILE* stream, const FileCheck& news,
                 const std::vector<FileCheck>& statements);

/// 0 when the run's news phase would succeed; 1 when it would fail or there
/// is no source to read.
int exitStatus(const FileCheck& news);

}  // namespace kavro::check
