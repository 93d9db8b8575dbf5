/*
 * Forwards the input view's calls to the display controller, locking the weak reference anew in
 * each call that reaches it. The lock keeps the controller alive until the call returns, so it
 * cannot be destroyed midway. Once it is gone, queries answer false or an empty list and commands
 * do nothing.
 */
#include "VelmoriaMirrorViewer/Qt/MirrorDisplayInputTarget.h"

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria {

bool MirrorDisplayInputTarget::exists() const {
  return !display_.expired();
}

bool MirrorDisplayInputTarget::inControl() const {
  const auto display = display_.lock();
  return display && display->role().get() == MirrorDisplay::Role::control;
}

void MirrorDisplayInputTarget::transmit(const MirrorInputEvent& event) {
  if (const auto display = display_.lock()) display->transmit(event);
}

bool MirrorDisplayInputTarget::insertHeldKey(std::uint16_t code) {
  const auto display = display_.lock();
  // False also when the controller is gone, which the key path takes as nothing to send.
  return display && display->heldKeys().insert(code);
}

bool MirrorDisplayInputTarget::removeHeldKey(std::uint16_t code) {
  const auto display = display_.lock();
  return display && display->heldKeys().remove(code);
}

std::vector<std::uint16_t> MirrorDisplayInputTarget::heldModifierCodes() const {
  const auto display = display_.lock();
  // The codes come in the order the held-key set gives them; nothing is filtered here.
  return display ? display->heldKeys().sortedCodes() : std::vector<std::uint16_t>{};
}

bool MirrorDisplayInputTarget::macCapsLock() const {
  const auto display = display_.lock();
  return display && display->macCapsLock();
}

void MirrorDisplayInputTarget::setMacCapsLock(bool value) {
  if (const auto display = display_.lock()) display->setMacCapsLock(value);
}

void MirrorDisplayInputTarget::sendKey(std::uint16_t code, bool down) {
  if (const auto display = display_.lock()) display->sendKey(code, down);
}

void MirrorDisplayInputTarget::releaseHeldKeys() {
  if (const auto display = display_.lock()) display->releaseHeldKeys();
}

void MirrorDisplayInputTarget::releaseLatch() {
  if (const auto display = display_.lock()) display->releaseLatch();
}

}  // namespace velmoria
