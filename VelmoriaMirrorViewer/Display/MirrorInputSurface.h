#pragma once

#include <cstdint>
#include <memory>

#include "VelmoriaMirrorViewer/Display/MirrorDisplayRole.h"
#include "VelmoriaMirrorViewer/Presentation/MirrorPresentationSink.h"

namespace velmoria {

class MirrorDisplay;

// The picture size the host sends, in pixels; 0 x 0 while none is known.
struct MirrorContentSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const MirrorContentSize&) const = default;
};

// What a display controller drives of the view that shows its picture and
// captures input over it (the window's input view). The controller owns one
// for its whole life and calls it on the main thread only.
//
// The view reads and calls back into its controller through the weak
// reference it is handed (role, transmit, heldKeys, macCapsLock, sendKey,
// releaseHeldKeys, releaseLatch) and never holds it strongly.
class MirrorInputSurface {
 public:
  virtual ~MirrorInputSurface() = default;

  // The controller that owns the view; set once, right after the
  // controller is made.
  virtual void setDisplay(std::weak_ptr<MirrorDisplay> display) = 0;

  // A new layer for one connection attempt: where that attempt's decoded
  // pictures go. Not shown until hosted.
  virtual std::shared_ptr<MirrorPresentationSink> makeLayer() = 0;
  // Shows `layer` (aspect-fit on black) in place of the layer hosted
  // before, which leaves the screen; none removes the hosted layer.
  virtual void host(std::shared_ptr<MirrorPresentationSink> layer) = 0;

  // The role the controller applies. In control the view captures input and
  // hides the local pointer over the picture (and takes keyboard focus when
  // the role turns control); in view it captures nothing.
  virtual void setRole(MirrorDisplayRole role) = 0;

  // The remote picture's size (only its aspect ratio matters): pointer
  // positions are fractions of the picture fitted into the view; 0 x 0
  // makes the whole view the picture.
  virtual void setContentSize(MirrorContentSize size) = 0;

  // Sends the release of every mouse button pressed through the view, at
  // the last pointer position, while the controller is in control; then
  // forgets them all.
  virtual void releaseButtons() = 0;
  // Ends a scroll gesture (and a momentum phase) that began, telling the
  // host while the controller is in control; then forgets both.
  virtual void endScrolling() = 0;
  // Voids a pending wheel-end timer.
  virtual void advanceWheelGeneration() = 0;
};

}  // namespace velmoria
