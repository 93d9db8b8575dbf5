/*
 * Switches remote control on or off and passes the viewer's input events on to control_.
 */
#include "VelmoriaMirrorHost/Clipboard/HostClipboardSession.h"
#include "VelmoriaMirrorHost/Session/MirrorHostControl.h"
#include "VelmoriaMirrorHost/Session/MirrorHostDisplays.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/Session/MirrorHostVolume.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

void MirrorHostSession::setControlledAsync(bool controlled) {
  queue_->async([weak = weak_from_this(), controlled] {
    if (auto self = weak.lock()) self->setControlled(controlled);
  });
}

void MirrorHostSession::setControlled(bool controlled) {
  // control_ decides whether the switch takes effect; on false, neither the viewer, the clipboard
  // nor the volume is told.
  if (stopping_ || !control_->setControlled(controlled)) return;
  send(MirrorMessage::control(controlled));
  clipboardSession_->setControlled(controlled);
  volume_->setControlled(controlled);
}

void MirrorHostSession::handleInput(const MirrorInputEvent& event) {
  if (!source_ || !displays_) return;
  // The place is passed as a callable, so it is looked up when control_ asks for it, not
  // beforehand.
  control_->handle(event, [this] { return displays_->place(*source_); });
}

}  // namespace velmoria
