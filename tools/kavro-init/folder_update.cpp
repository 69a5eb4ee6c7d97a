#include "kavro-init/folder_update.h"

#include "kavro-init/made_mark.h"

namespace kavro::init {

Recognition recogniseToolFile(std::string_view bytes, ToolRole role, std::string_view standIn) {
  Recognition found;
  const MadeMark mark = madeMarkOf(bytes);
  if (mark == MadeMark::Changed) {
    found.standing = Standing::Changed;
    return found;
  }
  const std::optional<std::string> toolPath = wrappedToolPath(bytes);
  if (mark == MadeMark::None) {
    // Files made before the marker: known only by their exact bytes.
    const bool earlierWrapper = toolPath && bytes == earlierWrapperScript(*toolPath, role);
    if (!earlierWrapper && (standIn.empty() || bytes != standIn)) return found;
    found.standing = Standing::Earlier;
  }
  found.current = withMadeMark(toolPath ? wrapperScript(*toolPath, role) : std::string(standIn));
  found.what = toolFileText(role, toolPath);
  if (mark == MadeMark::Intact) {
    found.standing = bytes == found.current ? Standing::Current : Standing::Earlier;
  }
  return found;
}

std::string toolFileText(ToolRole role, const std::optional<std::string>& toolPath) {
  const bool converter = role == ToolRole::Converter;
  if (!toolPath) return converter ? "the converter stand-in" : "the compiler stand-in";
  return "a wrapper that starts " + *toolPath +
         (converter ? " KAVRO.ANS KAVRO.MEC" : " KAVRO.MEC KAVRO.BBS");
}

}  // namespace kavro::init
