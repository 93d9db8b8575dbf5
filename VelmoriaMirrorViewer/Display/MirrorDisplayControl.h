#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"
#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"
#include "VelmoriaMirror/Volume/MirrorVolumeMessage.h"
#include "VelmoriaMirror/Volume/MirrorVolumeState.h"
#include "VelmoriaMirror/Volume/MirrorVolumeSupport.h"
#include "VelmoriaMirrorViewer/Clipboard/MirrorViewerClipboardError.h"
#include "VelmoriaMirrorViewer/Clipboard/ViewerClipboardSession.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplayInputMode.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplayRole.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria {

class MirrorAttemptSession;

// The role of a display controller and what it allows: the host's grant of
// control, the input mode, the host's volume support and the volume
// requests in flight, and the clipboard the host offers with the one
// exchange in flight. It runs on the main thread, as its controller does.
class MirrorDisplayControl {
 public:
  using ClipboardOutcome = ViewerClipboardSession::Outcome;
  using ClipboardCompletion = std::function<void(ClipboardOutcome outcome)>;

  // What the part needs of the controller around it.
  class Link {
   public:
    virtual ~Link() = default;
    // The attempt's picture is up.
    virtual bool isPictureConnected() const = 0;
    // The current attempt's session; none between attempts.
    virtual MirrorAttemptSession* currentSession() const = 0;
    // The pair shown, if any.
    virtual std::optional<Bytes> shownPairID() const = 0;
    // Lets go of everything the user holds on the host.
    virtual void releaseInput() = 0;
    virtual void releaseLatchedModifiers() = 0;
    // The role as the input view must follow it.
    virtual void roleApplied(MirrorDisplayRole role) = 0;
    // Posts work to the main thread, to run only while the controller
    // lives; the returned function may be called from any thread.
    using MainHop = std::function<void(std::function<void()> work)>;
    virtual MainHop mainHop() = 0;
  };

  // `registrar` announces the observed fields below; `link` outlives the part.
  MirrorDisplayControl(const ObservationRegistrar& registrar, Link& link);
  MirrorDisplayControl(const MirrorDisplayControl&) = delete;
  MirrorDisplayControl& operator=(const MirrorDisplayControl&) = delete;

  const Observed<bool>& hasControl() const { return hasControl_; }
  const Observed<MirrorDisplayRole>& role() const { return role_; }
  const Observed<MirrorDisplayInputMode>& mode() const { return mode_; }
  const Observed<std::optional<MirrorVolumeSupport>>& volumeSupport() const { return volumeSupport_; }
  const Observed<std::optional<MirrorVolumeState>>& volumeState() const { return volumeState_; }
  const Observed<bool>& inputRevocationNotice() const { return inputRevocationNotice_; }
  const Observed<bool>& volumeFailed() const { return volumeFailed_; }
  const Observed<std::uint32_t>& volumeID() const { return volumeID_; }
  const Observed<std::set<std::uint32_t>>& pendingVolume() const { return pendingVolume_; }
  const Observed<std::optional<ViewerClipboardSession::HostCapability>>& clipboardCapability() const {
    return clipboardCapability_;
  }
  // The pair last watched without control; a pair dial asks to view it.
  const std::optional<Bytes>& viewingPair() const { return viewingPair_; }

  void setInputRevocationNotice(bool value) { inputRevocationNotice_.set(value); }
  void setVolumeFailed(bool value) { volumeFailed_.set(value); }
  void setViewingPair(std::optional<Bytes> id) { viewingPair_ = std::move(id); }

  bool hostLacksInputSupport() const;
  bool canPerformVolume(MirrorVolumeAction action) const;
  bool canUseClipboard() const;
  bool isClipboardRevoked() const;

  // The actions of the viewer screen.
  void takeControl();
  void adjustVolume(MirrorVolumeAction action);
  void setMode(MirrorDisplayInputMode mode);
  void exchangeClipboard(std::optional<MirrorClipboardValue> value, ClipboardCompletion completion);
  void cancelClipboard();

  // The host's word, as the attempt's session reports it.
  void applyControl(bool granted);
  void applyVolumeMessage(const MirrorVolumeMessage& message);
  void applyClipboardCapability(ViewerClipboardSession::HostCapability capability);

  // The role rule, evaluated again after a change of what it reads.
  void updateRole();
  // A new attempt starts in control, as far as the host is concerned.
  void attemptBegan() { hasControl_.set(true); }
  // The attempt ended: the view role, and nothing of the host's word kept.
  void attemptEnded();

 private:
  void applyRole(MirrorDisplayRole role);
  void modeChanged(MirrorDisplayInputMode old);
  void clipboardCompleted(std::uint64_t id, ClipboardOutcome outcome);
  void failClipboardOperation();

  struct ClipboardOperation {
    std::uint64_t id = 0;
    ClipboardCompletion complete;
  };

  Link& link_;
  Observed<bool> hasControl_;
  Observed<MirrorDisplayRole> role_;
  Observed<MirrorDisplayInputMode> mode_;
  Observed<std::optional<MirrorVolumeSupport>> volumeSupport_;
  Observed<std::optional<MirrorVolumeState>> volumeState_;
  Observed<bool> inputRevocationNotice_;
  Observed<bool> volumeFailed_;
  Observed<std::uint32_t> volumeID_;
  Observed<std::set<std::uint32_t>> pendingVolume_;
  Observed<std::optional<ViewerClipboardSession::HostCapability>> clipboardCapability_;
  std::optional<Bytes> viewingPair_;
  std::optional<ClipboardOperation> clipboardOperation_;
  std::uint64_t nextClipboardID_ = 1;
};

}  // namespace velmoria
