/*
 * Turns each failure kind into a fixed English phrase, which PasteboardError hands to
 * std::runtime_error as its what() text.
 */
#include "VelmoriaPlatform/Pasteboard/PasteboardFailure.h"

namespace velmoria::platform {

const char* describe(PasteboardFailure failure) {
  switch (failure) {
    case PasteboardFailure::noDisplay:
      return "no X display";
    case PasteboardFailure::noOwner:
      return "nobody owns the selection";
    case PasteboardFailure::refused:
      return "the owner refused the conversion";
    case PasteboardFailure::timedOut:
      return "the owner did not answer in time";
    case PasteboardFailure::tooLarge:
      return "the data is too large";
    case PasteboardFailure::notOwner:
      return "another client owns the selection";
    case PasteboardFailure::changed:
      return "the pasteboard changed since the write began";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "unknown pasteboard failure";
}

}  // namespace velmoria::platform
