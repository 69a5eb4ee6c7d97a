#pragma once

#include <cstdio>
#include <vector>

#include "kavro-check/news_check.h"

namespace kavro::check {

/// Writes the report for the news source, its statement files and the
/// folder's other files, every byte of the files' own text made visible.
/// The records are read once more for it, row by row.
void writeReport(std::FILE* stream, const FileCheck& news, const std::vector<FileCheck>& statements,
                 const std::vector<FileCheck>& runFiles);

/// 0 when a run would succeed as far as the checks see; 1 when its news
/// phase would fail, a later step would fail on a file of the folder, or
/// there is no source to read.
int exitStatus(const FileCheck& news, const std::vector<FileCheck>& runFiles);

}  // namespace kavro::check
