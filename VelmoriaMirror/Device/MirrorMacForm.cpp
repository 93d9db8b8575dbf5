#include "VelmoriaMirror/Device/MirrorMacForm.h"

// Placeholder definitions so the library links; the real reading of the
// product name replaces them.
namespace velmoria {
std::optional<MirrorMacForm> macFormForProductName(std::string_view) { return std::nullopt; }
std::optional<MirrorMacForm> currentMacForm() { return std::nullopt; }
}  // namespace velmoria
