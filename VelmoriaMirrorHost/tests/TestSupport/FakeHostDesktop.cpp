/*
 * Answers the session's questions about the desktop from the functions in parts_, each with a
 * fixed fallback when the test left it empty. The parts are const, so answers that change over
 * time have to come from state the functions themselves reach.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostDesktop.h"

#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostCapture.h"

namespace velmoria::hosttest {

namespace {

// A watcher that did not register: it never calls.
class UnregisteredWatch final : public MirrorHostDisplayWatch {
 public:
  bool registered() const override { return false; }
  void unregister() override {}
};

}  // namespace

std::shared_ptr<MirrorHostCapturing> FakeHostDesktop::makeComposite(const MirrorCompositeLayout& layout,
                                                                    std::uint32_t representative) const {
  if (parts_.makeComposite) return parts_.makeComposite(layout, representative);
  return std::make_shared<FakeHostCapture>(MirrorPixelSize{layout.width, layout.height}, representative);
}

std::optional<MirrorRect> FakeHostDesktop::screenRect(const MirrorCaptureSource& source) const {
  return parts_.screenRect ? parts_.screenRect(source) : std::nullopt;
}

std::vector<MirrorRemoteDisplay> FakeHostDesktop::displays() const {
  return parts_.listDisplays ? parts_.listDisplays() : std::vector<MirrorRemoteDisplay>{};
}

MirrorHostDisplayWatch::Make FakeHostDesktop::displayWatchers() const {
  if (parts_.makeDisplayWatch) return parts_.makeDisplayWatch;
  return [](const MirrorHostDisplayWatch::Callback&, const MirrorHostDisplayWatch::Callback&) {
    // Both callbacks are dropped here, so nothing can notify the session through this watcher.
    return std::make_shared<UnregisteredWatch>();
  };
}

MirrorPermissions::Checks FakeHostDesktop::permissionChecks() const {
  // Both permission checks pass, whatever the test set in its parts.
  return {[] { return true; }, [] { return true; }};
}

}  // namespace velmoria::hosttest
