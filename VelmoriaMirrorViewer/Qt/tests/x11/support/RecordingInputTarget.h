#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "VelmoriaMirror/Keys/MirrorHeldKeys.h"
#include "VelmoriaMirrorViewer/Qt/MirrorInputViewTarget.h"

namespace velmoria::viewertest {

// A display controller as the input view sees it, writing down what it
// receives as lines ("left down 0.25 0.5", "scroll 0 0.02 began",
// "key 56 down", "releaseLatch"). Keys are held and released as the
// controller's keyboard path does.
class RecordingInputTarget final : public MirrorInputViewTarget {
 public:
  bool alive = true;
  bool control = true;
  MirrorHeldKeys held;
  bool capsLock = false;
  std::vector<std::string> log;

  static std::string describe(const MirrorInputEvent& event);

  bool exists() const override { return alive; }
  bool inControl() const override { return alive && control; }
  void transmit(const MirrorInputEvent& event) override { log.push_back(describe(event)); }
  bool insertHeldKey(std::uint16_t code) override { return held.insert(code); }
  bool removeHeldKey(std::uint16_t code) override { return held.remove(code); }
  std::vector<std::uint16_t> heldModifierCodes() const override { return held.sortedCodes(); }
  bool macCapsLock() const override { return capsLock; }
  void setMacCapsLock(bool value) override { capsLock = value; }
  void sendKey(std::uint16_t code, bool down) override {
    if (inControl()) transmit(MirrorInputEvent::key(code, down));
  }
  void releaseHeldKeys() override {
    for (const std::uint16_t code : held.releaseOrder())
      if (held.remove(code)) sendKey(code, false);
  }
  void releaseLatch() override { log.emplace_back("releaseLatch"); }
};

}  // namespace velmoria::viewertest
