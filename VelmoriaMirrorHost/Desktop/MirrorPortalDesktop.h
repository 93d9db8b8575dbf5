#pragma once

#include <memory>

#include "VelmoriaMirrorHost/Desktop/MirrorHostDesktop.h"

namespace velmoria {

class MirrorPortalScreen;

// The desktop of a Wayland session, shared through its portal
// (MirrorPortalScreen): MirrorPortalCaptures of the shared monitors (tiles
// of them composed), those monitors listed and watched, input posted
// through the portal's remote desktop while its user granted keyboard and
// pointer, and the permission checks the portal answers, where capture is
// granted by the desktop's own question. Its portal session is given back
// at shutdown.
class MirrorPortalDesktop final : public MirrorHostDesktop {
 public:
  explicit MirrorPortalDesktop(std::shared_ptr<MirrorPortalScreen> screen);

  const std::shared_ptr<MirrorPortalScreen>& screen() const { return screen_; }

  std::shared_ptr<MirrorHostCapturing> makeCapture() const override;
  std::shared_ptr<MirrorHostCapturing> makeComposite(const MirrorCompositeLayout& layout,
                                                     std::uint32_t representative) const override;
  std::optional<MirrorRect> screenRect(const MirrorCaptureSource& source) const override;
  std::vector<MirrorRemoteDisplay> displays() const override;
  MirrorHostDisplayWatch::Make displayWatchers() const override;
  // A poster of the portal session granted now; none without keyboard and pointer.
  std::shared_ptr<platform::InputPosting> inputPosting() const override;
  // Whether the portal has a remote desktop that offers keyboard and
  // pointer; true until it was first asked.
  bool offersInput() const override;
  MirrorPermissions::Checks permissionChecks() const override;
  void shutdown() override;

 private:
  const std::shared_ptr<MirrorPortalScreen> screen_;
};

}  // namespace velmoria
