#include "platform/host_files.h"

namespace kavro::host {

std::string upperName(std::string_view name) { return std::string(name); }
std::optional<Entry> findEntry(std::string_view) { return std::nullopt; }
std::optional<std::string> findOrdinaryFile(std::string_view) { return std::nullopt; }
Failure failureForErrno(int) { return Failure::DeviceIoError; }

}  // namespace kavro::host
