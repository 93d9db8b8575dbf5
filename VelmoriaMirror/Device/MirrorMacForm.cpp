/*
 * Works out the form of the computer from its firmware product name, and converts a form to and
 * from JSON. The name goes from the file to raw bytes, then to valid UTF-8, then to a prefix
 * match, and each step can be called by itself. A failed read and an unknown name both end as
 * none.
 */
#include "VelmoriaMirror/Device/MirrorMacForm.h"

#include "VelmoriaMirror/Support/RawValueJson.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <utility>

#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace velmoria {

namespace {

// The first prefix that matches gives the form.
constexpr std::pair<std::string_view, MirrorMacForm> kPrefixes[] = {
    {"MacBook", MirrorMacForm::laptop},    {"iMac", MirrorMacForm::iMac},   {"Mac mini", MirrorMacForm::mini},
    {"Mac Studio", MirrorMacForm::studio}, {"Mac Pro", MirrorMacForm::pro},
};

// The firmware never names a product in more than a few dozen bytes.
constexpr std::streamsize kMaxProductNameBytes = 4096;

}  // namespace

// "MacBookPro18,1" starts with "MacBook" and gives laptop; a bare "Mac" matches no prefix and
// gives none.
std::optional<MirrorMacForm> macFormForProductName(std::string_view productName) {
  for (const auto& [prefix, form] : kPrefixes) {
    if (productName.starts_with(prefix)) return form;
  }
  return std::nullopt;
}

std::optional<MirrorMacForm> macFormForProductNameBytes(ByteView productName) {
  // Without a zero byte the search stops at the end, and the whole view is used.
  const auto end = std::find(productName.begin(), productName.end(), std::uint8_t{0});
  const auto length = std::min<std::size_t>(static_cast<std::size_t>(end - productName.begin()),
                                            std::numeric_limits<std::int32_t>::max());
  // ICU replaces every invalid sequence with U+FFFD.
  const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(
      icu::StringPiece(reinterpret_cast<const char*>(productName.data()), static_cast<std::int32_t>(length)));
  std::string name;
  // toUTF8String appends to its target, so name has to start out empty.
  decoded.toUTF8String(name);
  return macFormForProductName(name);
}

std::optional<MirrorMacForm> macFormFromProductNameFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Bytes bytes(static_cast<std::size_t>(kMaxProductNameBytes));
  file.read(reinterpret_cast<char*>(bytes.data()), kMaxProductNameBytes);
  // A file shorter than the buffer sets the end and fail flags but not bad, so a short read is
  // normal here and gcount gives the true length.
  if (file.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  // sysfs ends the value with a newline.
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  return macFormForProductNameBytes(bytes);
}

std::optional<MirrorMacForm> currentMacForm() {
  // The initialiser runs once even when several threads arrive together, and a none is kept like
  // any other result.
  static const std::optional<MirrorMacForm> form =
      macFormFromProductNameFile("/sys/class/dmi/id/product_name");
  return form;
}

void to_json(nlohmann::json& json, MirrorMacForm form) {
  rawValueToJson(json, form);
}

void from_json(const nlohmann::json& json, MirrorMacForm& form) {
  form = rawValueFromJson<MirrorMacForm>(json, "MirrorMacForm");
}

}  // namespace velmoria
