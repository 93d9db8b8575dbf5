#pragma once

#include <QUuid>

#include <optional>
#include <string>
#include <string_view>

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaRemote/Viewer/ViewingTarget.h"

namespace velmoria {

// Which computer the viewer window shows and why the last link was refused.
// A route and a problem are never present together: every operation that
// sets a problem clears the route, and every one that sets a route clears
// the problem. A plain value; main thread only, like the model holding it.
class ViewerConnection {
 public:
  // One viewing of the window. A fresh id each time a route is made: the
  // window builds a new viewing (and a new display controller) per id.
  struct Viewing {
    QUuid id;
    ViewingTarget target;

    bool operator==(const Viewing&) const = default;
  };

  // The refusal texts.
  static constexpr std::string_view notOurLink = "viewerNotOurLink";
  static constexpr std::string_view ownMacLink = "viewerOwnMac";

  explicit ViewerConnection(std::optional<Bytes> ownMac) : ownMac_(std::move(ownMac)) {}

  // What the window shows; none: nothing.
  std::optional<Viewing> route;
  // Why the last link was refused, as a text key; none: nothing refused.
  std::optional<std::string> problem;

  // This computer's own identifier as its host side advertises it.
  const std::optional<Bytes>& ownMac() const { return ownMac_; }

  // Shows a saved computer; the same record again keeps the viewing.
  void view(const MirrorDevicePair& pair);
  // Tries an invitation link under `scheme` (compared without case). A link
  // that is absent, foreign or unreadable, or one to this very computer,
  // clears the route and sets the problem; the same values again keep the
  // viewing.
  void open(const std::optional<std::string>& link, std::string_view scheme);

 private:
  void refuse(std::string_view problemKey);
  void show(ViewingTarget target);

  std::optional<Bytes> ownMac_;
};

}  // namespace velmoria
