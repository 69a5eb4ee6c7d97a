#pragma once

namespace kavro {

/// Looks for the three files a run cannot do without, one row of dots each.
/// Returns false after showing the advice for a missing one: the run then
/// ends with status 0.
bool requiredFileCheck();

}  // namespace kavro
