/*
 * Fills an item's list of typed data: setting a type that is already there replaces its bytes
 * where it stands, so the order of offering is kept, and text goes through the same check.
 */
#include "VelmoriaPlatform/Pasteboard/PasteboardItem.h"

namespace velmoria::platform {

bool PasteboardItem::setData(const std::string& type, Bytes data) {
  if (type.empty() || type == "TARGETS" || type == "TIMESTAMP" || type == "MULTIPLE") return false;
  for (auto& representation : representations) {
    if (representation.type == type) {
      representation.data = std::move(data);
      return true;
    }
  }
  representations.push_back({type, std::move(data)});
  return true;
}

bool PasteboardItem::setString(std::string_view text, const std::string& type) {
  return setData(type, Bytes(text.begin(), text.end()));
}

}  // namespace velmoria::platform
