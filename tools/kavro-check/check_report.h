#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "checks/compile_check.h"
#include "checks/news_check.h"

namespace kavro::check {

/// Writes the report for the news source, its statement files and the
/// folder's other files, every byte of the files' own text made visible.
/// The records are read once more for it, row by row. The closing line
/// comes after it (and after the compile check, when there is one).
void writeReport(std::FILE* stream, const FileCheck& news, const std::vector<FileCheck>& statements,
                 const std::vector<FileCheck>& runFiles);

/// The report's closing line, on the whole run: its news phase, a later
/// step that ends it, the statements, and whether the compile was tried
/// (compiled is null when it was not).
std::string closingLine(const FileCheck& news, const std::vector<FileCheck>& statements,
                        const std::vector<FileCheck>& runFiles, const CompileCheck* compiled);

/// 0 when a run would succeed as far as the checks see; 1 when its news
/// phase would fail, a later step would fail on a file of the folder or a
/// statement, or there is no source to read.
int exitStatus(const FileCheck& news, const std::vector<FileCheck>& statements,
               const std::vector<FileCheck>& runFiles);

}  // namespace kavro::check
