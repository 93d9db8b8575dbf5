#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "VelmoriaMirror/Support/RawValue.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The shape of a computer, shown beside its name.
enum class MirrorMacForm : std::uint8_t { laptop = 1, iMac = 2, mini = 3, studio = 4, pro = 5 };

template <>
struct RawValueTraits<MirrorMacForm> {
  static constexpr std::array allCases{MirrorMacForm::laptop, MirrorMacForm::iMac, MirrorMacForm::mini,
                                       MirrorMacForm::studio, MirrorMacForm::pro};
};

// JSON form: the raw value as a number. Reading refuses anything else (a raw
// value no case has included) with DecodingError; nlohmann's own enumeration
// conversion, which would take any number, is never used.
void to_json(nlohmann::json& json, MirrorMacForm form);
void from_json(const nlohmann::json& json, MirrorMacForm& form);

// The form a product name stands for, by its prefix (case-sensitive), or none.
std::optional<MirrorMacForm> macFormForProductName(std::string_view productName);

// The same for a product name stored as firmware bytes: the bytes up to the
// first zero byte, read as UTF-8 with invalid sequences replaced.
std::optional<MirrorMacForm> macFormForProductNameBytes(ByteView productName);

// The form named by the product-name file at `path` (one trailing newline
// ignored); none when the file cannot be read.
std::optional<MirrorMacForm> macFormFromProductNameFile(const std::string& path);

// This computer's form, read once per process from the firmware's product
// name (/sys/class/dmi/id/product_name); none when it cannot be read or
// names no known form.
std::optional<MirrorMacForm> currentMacForm();

}  // namespace velmoria
