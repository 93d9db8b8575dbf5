#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// One item to put on a pasteboard: the same content in one or more types
// (X selection targets such as "UTF8_STRING" or "image/png"), offered in the
// order they were set.
struct PasteboardItem {
  struct Representation {
    std::string type;
    Bytes data;
    bool operator==(const Representation&) const = default;
  };
  std::vector<Representation> representations;

  // Sets (or replaces) the data of `type`. False, and nothing changed, when
  // the type is not a usable target name (empty, or one the pasteboard
  // answers itself: "TARGETS", "TIMESTAMP", "MULTIPLE").
  bool setData(const std::string& type, Bytes data);

  // Sets the UTF-8 text as `type` (by default "UTF8_STRING").
  bool setString(std::string_view text, const std::string& type = "UTF8_STRING");

  bool operator==(const PasteboardItem&) const = default;
};

}  // namespace velmoria::platform
