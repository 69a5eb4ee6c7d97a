#pragma once

#include <string>

namespace kavro::edit {

/// The operator's editor: $VISUAL, else $EDITOR, else vi. An empty value
/// counts as none. The value may hold arguments ("emacs -nw").
std::string editorCommand();

/// Runs the editor command through /bin/sh on the file, which it gets as a
/// positional parameter, never as part of the command's text, and waits for
/// it. Empty when it ended with status 0, else how it ended.
std::string runEditor(const std::string& command, const std::string& file);

}  // namespace kavro::edit
