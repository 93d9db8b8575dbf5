#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Desktop/MirrorHostDesktop.h"

namespace velmoria::hosttest {

// A desktop made of the test's parts. What a test leaves empty answers as
// a desktop without displays would: no displays, no screen rectangle,
// watchers that never register, and a composite of FakeHostCaptures. It
// posts no input, allows everything asked, and has nothing to give back.
class FakeHostDesktop final : public MirrorHostDesktop {
 public:
  struct Parts {
    std::shared_ptr<MirrorHostCapturing> capture = {};  // makeCapture() hands out this one
    std::function<std::shared_ptr<MirrorHostCapturing>(const MirrorCompositeLayout& layout,
                                                       std::uint32_t representative)>
        makeComposite = {};
    std::function<std::optional<MirrorRect>(const MirrorCaptureSource& source)> screenRect = {};
    std::function<std::vector<MirrorRemoteDisplay>()> listDisplays = {};
    MirrorHostDisplayWatch::Make makeDisplayWatch = {};
    bool offersInput = true;
  };

  explicit FakeHostDesktop(Parts parts) : parts_(std::move(parts)) {}

  std::shared_ptr<MirrorHostCapturing> makeCapture() const override { return parts_.capture; }
  std::shared_ptr<MirrorHostCapturing> makeComposite(const MirrorCompositeLayout& layout,
                                                     std::uint32_t representative) const override;
  std::optional<MirrorRect> screenRect(const MirrorCaptureSource& source) const override;
  std::vector<MirrorRemoteDisplay> displays() const override;
  MirrorHostDisplayWatch::Make displayWatchers() const override;
  std::shared_ptr<platform::InputPosting> inputPosting() const override { return nullptr; }
  bool offersInput() const override { return parts_.offersInput; }
  MirrorPermissions::Checks permissionChecks() const override;
  void shutdown() override {}

 private:
  const Parts parts_;
};

}  // namespace velmoria::hosttest
