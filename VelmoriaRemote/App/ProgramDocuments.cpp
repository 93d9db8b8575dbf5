/*
 * Builds an ordered list of candidate paths, the executable's own tree before the data folders,
 * and returns the first that names a regular file.
 */
#include "VelmoriaRemote/App/ProgramDocuments.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace velmoria::ProgramDocuments {

namespace {

std::vector<std::filesystem::path> dataFolders() {
  std::vector<std::filesystem::path> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  // An unset, empty or relative value falls through to HOME; with no absolute HOME either, the
  // user's folder is left out of the list.
  if (home != nullptr && home[0] == '/') {
    folders.emplace_back(home);
  } else if (const char* user = std::getenv("HOME"); user != nullptr && user[0] == '/') {
    folders.push_back(std::filesystem::path(user) / ".local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share");
  std::string entry;
  while (std::getline(list, entry, ':')) {
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
  }
  return folders;
}

}  // namespace

std::optional<std::filesystem::path> locate(const std::string& name,
                                            const std::filesystem::path& executable) {
  std::error_code error;
  std::vector<std::filesystem::path> candidates;
  if (!executable.empty()) candidates.push_back(executable.parent_path() / ".." / "share" / folder / name);
  for (const std::filesystem::path& data : dataFolders()) candidates.push_back(data / folder / name);
  for (const std::filesystem::path& candidate : candidates) {
    // The error_code overload makes a missing or unreadable candidate count as not found instead
    // of throwing. Normalising turns /usr/bin/../share into /usr/share.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

}  // namespace velmoria::ProgramDocuments
