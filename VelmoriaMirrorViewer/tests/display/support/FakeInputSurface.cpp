/*
 * Keeps the latest layer, role and size the controller set and logs the calls as text, leaving out
 * a role or size that did not change.
 */
#include "VelmoriaMirrorViewer/tests/display/support/FakeInputSurface.h"

namespace velmoria::displaytest {

std::shared_ptr<MirrorPresentationSink> FakeInputSurface::makeLayer() {
  layers.push_back(std::make_shared<viewertest::TestPresentationSink>());
  return layers.back();
}

void FakeInputSurface::host(std::shared_ptr<MirrorPresentationSink> layer) {
  hosted = std::move(layer);
  if (!hosted) {
    calls.push_back("host none");
    return;
  }
  for (std::size_t index = 0; index < layers.size(); ++index) {
    // Layers are named by the order they were made, so hosting the second one logs "host 1". A
    // layer not made here is hosted without an entry.
    if (layers[index] == hosted) calls.push_back("host " + std::to_string(index));
  }
}

void FakeInputSurface::setRole(MirrorDisplayRole newRole) {
  if (newRole != role) calls.push_back(newRole == MirrorDisplayRole::control ? "role control" : "role view");
  role = newRole;
}

void FakeInputSurface::setContentSize(MirrorContentSize size) {
  if (size != contentSize)
    calls.push_back("content " + std::to_string(size.width) + "x" + std::to_string(size.height));
  contentSize = size;
}

}  // namespace velmoria::displaytest
