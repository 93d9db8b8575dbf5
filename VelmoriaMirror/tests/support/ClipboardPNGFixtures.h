#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

// PNG files with the verdict the clipboard PNG checker must give each; the
// checker tests run them and the fuzz corpus generator writes them out.
namespace velmoria::clipboardtest {

enum class PngVerdict { accepted, tooLarge, denied };

struct PngFixture {
  std::string name;
  Bytes data;
  PngVerdict verdict = PngVerdict::denied;
  // What the structural walk alone must say, where it matters.
  std::optional<bool> structureValid;
  // Small and quick enough to seed a fuzzer.
  bool seed = true;
};

std::vector<PngFixture> clipboardPNGFixtures();

}  // namespace velmoria::clipboardtest
