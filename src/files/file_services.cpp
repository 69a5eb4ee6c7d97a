#include "files/file_services.h"

namespace kavro {

int probeFile(std::string_view) { return 1; }
void renameFile(std::string_view, std::string_view, Site) {}
void deleteFile(std::string_view, Site) {}
void runCommand(std::string_view, Site) {}

}  // namespace kavro
