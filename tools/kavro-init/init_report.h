#pragma once

#include <string>
#include <string_view>

namespace kavro::init {

/// "kavro-init: text" on standard error; returns the failure status, 1.
int sayFailure(const std::string& text);

/// "  NAME         text": the file's report line.
void sayFile(std::string_view name, std::string_view text);

/// The lines to run when the folder is ready, else what it lacks; 0 or 1.
int sayHowToRun(const std::string& folder);

/// The folder's absolute path, as the report shows it: "/srv/bbs/news" for
/// "." there, without a slash at its end.
std::string absoluteFolder(const std::string& folder);

}  // namespace kavro::init
