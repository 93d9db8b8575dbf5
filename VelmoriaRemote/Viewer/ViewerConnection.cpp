#include "VelmoriaRemote/Viewer/ViewerConnection.h"

#include "VelmoriaMirror/Session/MirrorPairingLink.h"

namespace velmoria {

void ViewerConnection::view(const MirrorDevicePair& pair) {
  problem.reset();
  if (route) {
    const auto* shown = std::get_if<MirrorDevicePair>(&route->target);
    // Any changed field (new addresses, say) is a new viewing, even for the
    // same pair identifier.
    if (shown != nullptr && *shown == pair) return;
  }
  show(pair);
}

void ViewerConnection::open(const std::optional<std::string>& link, std::string_view scheme) {
  if (!link) {
    refuse(notOurLink);
    return;
  }
  MirrorSessionValues values;
  try {
    values = MirrorPairingLink::values(*link, scheme);
  } catch (const MirrorPairingLink::Failure&) {
    // Foreign and unreadable links read the same to the user.
    refuse(notOurLink);
    return;
  }
  // Only refused when both identifiers are known.
  if (values.mac && ownMac_ && *values.mac == *ownMac_) {
    refuse(ownMacLink);
    return;
  }
  problem.reset();
  if (route) {
    const auto* shown = std::get_if<MirrorSessionValues>(&route->target);
    if (shown != nullptr && *shown == values) return;
  }
  show(std::move(values));
}

void ViewerConnection::refuse(std::string_view problemKey) {
  route.reset();
  problem = std::string(problemKey);
}

void ViewerConnection::show(ViewingTarget target) {
  route = Viewing{QUuid::createUuid(), std::move(target)};
}

}  // namespace velmoria
