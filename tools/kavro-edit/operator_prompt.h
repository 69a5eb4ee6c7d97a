#pragma once

#include <cstdio>
#include <string_view>

namespace kavro::edit {

/// Writes the text on the stream at once.
void say(std::FILE* stream, std::string_view text);

/// What the operator answers when the edit cannot go in as it is.
enum class Choice { EditAgain, Replace, Stop, View, Differences };

/// At a terminal the operator's answer; without one the edit stops. A
/// signal meanwhile writes onStop and ends the edit. Replace is offered
/// only with canReplace, View and Differences only with canShow.
Choice choose(bool interactive, bool canReplace, bool canShow, std::string_view onStop);

}  // namespace kavro::edit
