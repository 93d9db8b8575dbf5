#pragma once

#include <cstdlib>
#include <string>

namespace velmoria::testsupport {

// Where tests leave pictures and logs for people to look at: the folder CTest
// names in VELMORIA_ARTEFACTS_DIR (the build tree's "artefacts"), or
// "artefacts" in the working folder for a test program started by hand. Read
// at run time, so that no build tree's path is compiled into the tests.
inline std::string artefactsFolder() {
  const char* folder = std::getenv("VELMORIA_ARTEFACTS_DIR");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("artefacts");
}

}  // namespace velmoria::testsupport
