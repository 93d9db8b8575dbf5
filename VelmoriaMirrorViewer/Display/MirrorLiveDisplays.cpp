/*
 * Keeps weak references in one process-wide list: adding first sweeps out the dead ones, and
 * reading locks each entry, so the returned controllers stay alive as long as the caller keeps the
 * result.
 */
#include "VelmoriaMirrorViewer/Display/MirrorLiveDisplays.h"

namespace velmoria {

namespace {
std::vector<std::weak_ptr<MirrorDisplay>>& entries() {
  static std::vector<std::weak_ptr<MirrorDisplay>> list;
  return list;
}
}  // namespace

void MirrorLiveDisplays::add(const std::shared_ptr<MirrorDisplay>& display) {
  std::erase_if(entries(), [](const std::weak_ptr<MirrorDisplay>& entry) { return entry.expired(); });
  entries().push_back(display);
}

std::vector<std::shared_ptr<MirrorDisplay>> MirrorLiveDisplays::all() {
  std::vector<std::shared_ptr<MirrorDisplay>> live;
  for (const auto& entry : entries()) {
    if (auto display = entry.lock()) live.push_back(std::move(display));
  }
  return live;
}

}  // namespace velmoria
