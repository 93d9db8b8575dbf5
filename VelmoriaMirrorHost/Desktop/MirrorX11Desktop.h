#pragma once

#include <memory>

#include "VelmoriaMirrorHost/Desktop/MirrorHostDesktop.h"

namespace velmoria {

namespace platform {
class DisplayCapabilities;
class InputPoster;
class XConnectionService;
}  // namespace platform

// The desktop of an X display: MirrorCaptures of its monitors and windows
// (tiles of them composed), its RandR monitors listed and watched, input
// posted through XTest, and the permission checks the display answers
// (MirrorPermissions::displayChecks). It takes input wherever XTest is
// there; nothing is lent to give back.
class MirrorX11Desktop final : public MirrorHostDesktop {
 public:
  struct Services {
    std::shared_ptr<platform::XConnectionService> x;  // the display
    // XTest on the display; none where input cannot be posted.
    std::shared_ptr<platform::InputPoster> input;
    // What the display lets this process do; none: nothing allowed.
    std::shared_ptr<platform::DisplayCapabilities> capabilities;
  };

  explicit MirrorX11Desktop(Services services);

  std::shared_ptr<MirrorHostCapturing> makeCapture() const override;
  std::shared_ptr<MirrorHostCapturing> makeComposite(const MirrorCompositeLayout& layout,
                                                     std::uint32_t representative) const override;
  std::optional<MirrorRect> screenRect(const MirrorCaptureSource& source) const override;
  std::vector<MirrorRemoteDisplay> displays() const override;
  MirrorHostDisplayWatch::Make displayWatchers() const override;
  std::shared_ptr<platform::InputPosting> inputPosting() const override;
  bool offersInput() const override { return true; }
  MirrorPermissions::Checks permissionChecks() const override;
  void shutdown() override {}

 private:
  const Services services_;
};

}  // namespace velmoria
