#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// The shape of a computer, shown beside its name.
enum class MirrorMacForm : std::uint8_t { laptop = 1, iMac = 2, mini = 3, studio = 4, pro = 5 };

template <>
struct RawValueTraits<MirrorMacForm> {
  static constexpr std::array allCases{MirrorMacForm::laptop, MirrorMacForm::iMac, MirrorMacForm::mini,
                                       MirrorMacForm::studio, MirrorMacForm::pro};
};

// The form a product name stands for, by its prefix (case-sensitive), or none.
std::optional<MirrorMacForm> macFormForProductName(std::string_view productName);

// This computer's form, read once per process from the firmware's product
// name; none when it cannot be read or names no known form.
std::optional<MirrorMacForm> currentMacForm();

}  // namespace velmoria
