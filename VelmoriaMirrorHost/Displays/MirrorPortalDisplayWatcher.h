#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "VelmoriaMirrorHost/Displays/MirrorHostDisplayWatch.h"

namespace velmoria {

class MirrorPortalScreen;

// The display watcher of a Wayland session: the shared monitors change when
// the desktop grants a new portal session or ends the one shared, and each
// such change reaches `changed` on the portal's thread (a stream that ends
// or changes size also ends its capture). The portal never announces a
// change before it happens: `began` is never called. Once unregister()
// returned no notice is delivered.
class MirrorPortalDisplayWatcher final : public MirrorHostDisplayWatch,
                                         public std::enable_shared_from_this<MirrorPortalDisplayWatcher> {
 public:
  static std::shared_ptr<MirrorPortalDisplayWatcher> create(std::shared_ptr<MirrorPortalScreen> screen,
                                                            Callback changed);
  ~MirrorPortalDisplayWatcher() override;

  bool registered() const override;
  void unregister() override;

  // Watchers of the monitors `screen` shares.
  static Make watchers(std::shared_ptr<MirrorPortalScreen> screen);

 private:
  MirrorPortalDisplayWatcher(std::shared_ptr<MirrorPortalScreen> screen, Callback changed);

  const std::shared_ptr<MirrorPortalScreen> screen_;
  const Callback changed_;
  mutable std::mutex mutex_;
  bool registered_ = false;
  std::uint64_t token_ = 0;
};

}  // namespace velmoria
