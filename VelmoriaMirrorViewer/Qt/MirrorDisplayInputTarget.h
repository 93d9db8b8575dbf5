/*
 * Lets the input view reach its display controller through the target interface without keeping
 * that controller alive, so the view's code needs no knowledge of the controller's own type.
 */
#pragma once

#include <memory>

#include "VelmoriaMirrorViewer/Qt/MirrorInputViewTarget.h"

namespace velmoria {

class MirrorDisplay;

// The input view's target backed by a display controller it holds weakly.
class MirrorDisplayInputTarget final : public MirrorInputViewTarget {
 public:
  explicit MirrorDisplayInputTarget(std::weak_ptr<MirrorDisplay> display) : display_(std::move(display)) {}

  bool exists() const override;
  bool inControl() const override;
  void transmit(const MirrorInputEvent& event) override;
  bool insertHeldKey(std::uint16_t code) override;
  bool removeHeldKey(std::uint16_t code) override;
  std::vector<std::uint16_t> heldModifierCodes() const override;
  bool macCapsLock() const override;
  void setMacCapsLock(bool value) override;
  void sendKey(std::uint16_t code, bool down) override;
  void releaseHeldKeys() override;
  void releaseLatch() override;

 private:
  // The controller owns the view that calls through here, so a strong reference could close an
  // ownership cycle and keep both alive.
  std::weak_ptr<MirrorDisplay> display_;
};

}  // namespace velmoria
