#pragma once

// Files for tests: what a file under test holds, read back whole.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmoria::testsupport {

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velmoria::testsupport
