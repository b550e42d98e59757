// Path texts and where a path's symbolic links lead, for the product file and its writer.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace consulta::catalogue::filepaths {

// "/a/b/c" -> "/a/b"; "c" -> "."; "/c" -> "/".
std::string directoryOf(const std::string& path);
// "/a/b/c" -> "c".
std::string nameOf(const std::string& path);

// "AAAAMMDD-HHMMSS" in local time: the stamp in the names of files set aside or moved away.
std::string localStamp(std::time_t when);

// The name that `path` ends at after following its symbolic links, relative ones from the
// folder of the link, whether or not a file exists there yet; nullopt with errno ELOOP for a
// loop or a chain longer than the system follows.
std::optional<std::string> finalTarget(const std::string& path);

}  // namespace consulta::catalogue::filepaths
