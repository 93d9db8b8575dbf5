#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmoria {

// The documents that ship with the program: a short user guide and a note
// on what is kept where. They are installed under
// <prefix>/share/velmoria-remote/ beside <prefix>/bin/velmoria-remote, and
// the build puts a copy at the same place relative to the built program.
namespace ProgramDocuments {

inline constexpr const char* userGuide = "user-guide.html";
inline constexpr const char* privacyNote = "privacy.html";
// The folder under share/.
inline constexpr const char* folder = "velmoria-remote";

// Where the document `name` is: under ../share/velmoria-remote/ from the
// folder of `executable`, else in the first XDG data folder that has it
// ($XDG_DATA_HOME, then $XDG_DATA_DIRS). None when neither has it.
std::optional<std::filesystem::path> locate(const std::string& name, const std::filesystem::path& executable);

}  // namespace ProgramDocuments
}  // namespace velmoria
