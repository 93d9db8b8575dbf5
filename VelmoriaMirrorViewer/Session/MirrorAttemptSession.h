#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"
#include "VelmoriaMirrorViewer/Clipboard/ViewerClipboardSession.h"

namespace velmoria {

// What the owner of one connection attempt drives on its session: start
// it, send through it, and end it. MirrorViewerSession is the one that
// reaches a host; its comments tell what each operation does. Callable from
// any thread; the session reports back through the callbacks it was made
// with.
class MirrorAttemptSession {
 public:
  virtual ~MirrorAttemptSession() = default;

  virtual void start() = 0;
  virtual void sendInput(MirrorInputEvent event) = 0;
  virtual void takeControl() = 0;
  virtual void requestVolume(MirrorVolumeAction action, std::uint32_t id) = 0;
  virtual void stop() = 0;
  virtual void unpair() = 0;
  virtual void requestClose(std::function<void(bool stopped)> completion) = 0;
  virtual const std::shared_ptr<ViewerClipboardSession>& clipboard() const = 0;
};

}  // namespace velmoria
