#pragma once

#include <filesystem>
#include <string_view>

namespace velmoria::platform {

// Replaces the file at `path` with `data` so that a crash or power loss at any
// moment leaves either the old or the new contents, never a mix: the data goes
// to a temporary file in the same folder, which is flushed to disk, renamed
// over `path`, and the folder is flushed too. Missing folders are created
// (mode 0700); the file gets mode 0600.
//
// Throws std::filesystem::filesystem_error naming the failed step; the old
// file is then untouched and no temporary file is left behind (a crash can
// leave one: it starts with "." and the file's name, and is never read).
void writeFileAtomically(const std::filesystem::path& path, std::string_view data);

// Creates `folder` and any missing parents with mode 0700; an existing folder
// is fine. Throws std::filesystem::filesystem_error.
void createFolders(const std::filesystem::path& folder);

}  // namespace velmoria::platform
