#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// The text targets of X selections and the conversions between them.
namespace PasteboardText {

// Every target that carries text, in the order a reader prefers them:
// UTF-8 first, then Latin-1 ("STRING"), then the ones whose encoding the
// owner picks ("TEXT", plain "text/plain").
const std::vector<std::string>& readOrder();

// The first text target of `types` in readOrder(), if any.
std::optional<std::string> preferredTarget(const std::vector<std::string>& types);

// The text of data that an owner gave with the property type `type`, as
// UTF-8: UTF8_STRING as it is, STRING as Latin-1, COMPOUND_TEXT when it uses
// no escape sequence (then it is Latin-1), anything else as UTF-8 when it is
// valid UTF-8 and as Latin-1 when not. None for COMPOUND_TEXT that switches
// character sets.
std::optional<std::string> decode(std::string_view type, const Bytes& data);

// `utf8` as Latin-1 for STRING; characters Latin-1 lacks become '?'.
Bytes latin1(std::string_view utf8);

}  // namespace PasteboardText

}  // namespace velmoria::platform
