/*
 * Maps each phase to a fixed text spelled like its enumerator; the switch has no default, so
 * compilers can warn about an unhandled case, and a value outside the enumeration gives "unknown".
 */
#include "VelmoriaRemote/Models/HostModelPhase.h"

namespace velmoria {

std::string_view HostModelPhase::describe() const {
  switch (value) {
    case Case::waiting:
      return "waiting";
    case Case::off:
      return "off";
    case Case::loading:
      return "loading";
    case Case::ready:
      return "ready";
    case Case::opening:
      return "opening";
    case Case::needsScreenRecording:
      return "needsScreenRecording";
    case Case::noNetwork:
      return "noNetwork";
    case Case::failed:
      return "failed";
  }
  return "unknown";
}

}  // namespace velmoria
