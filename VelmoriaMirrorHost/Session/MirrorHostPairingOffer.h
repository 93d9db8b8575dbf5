#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorIntroduction.h"
#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Dispatch/Clock.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// The pairing of a host session with its viewer: on a session opened to add
// a device, one offer (a fresh pair identifier and key) made to a viewer
// that asks within the window, one acceptance honoured, the device handed
// to the owner, and the owner's answer ("stored", with this computer's form
// to a viewer that reads it) sent back; on any session, the pair the
// viewer proved (by the pair listener or by storing it here).
//
// Everything runs on `queue` (the host session's); the owner's answer may
// come from any thread and hops there, holding this object weakly.
class MirrorHostPairingOffer : public std::enable_shared_from_this<MirrorHostPairingOffer> {
 public:
  struct Parts {
    std::shared_ptr<platform::DispatchQueue> queue;  // the host session's ("mirror.host")
    std::shared_ptr<platform::Clock> clock;          // continuous time for the window
    std::optional<MirrorMacForm> form;               // this computer's
  };
  // The owner's answer to a stored pair: where the host can now be reached,
  // or none (then nothing more is sent). Callable once, from any thread.
  using StoredReply = std::function<void(std::optional<MirrorMacAddresses> addresses)>;
  using Accepted = std::function<void(MirrorPairedDevice device, StoredReply reply)>;
  using Cancelled = std::function<void(const Bytes& pair)>;
  enum class Acceptance { ignored, afterDeadline, keyFailed, handedOver };

  static std::shared_ptr<MirrorHostPairingOffer> create(Parts parts);

  // Destroyed on the queue only: a debug build stops otherwise.
  ~MirrorHostPairingOffer();
  MirrorHostPairingOffer(const MirrorHostPairingOffer&) = delete;
  MirrorHostPairingOffer& operator=(const MirrorHostPairingOffer&) = delete;

  const std::optional<MirrorMacForm>& form() const { return form_; }
  const std::optional<Bytes>& provenPair() const { return provenPair_; }

  // The adopted connection, held weakly.
  void setChannel(const std::shared_ptr<MirrorHostChannel>& channel) { channel_ = channel; }
  // The listener is ready: an offer may be made, and accepted, for `window`.
  void open(std::chrono::nanoseconds window);
  // The viewer's first introduction: its form, name and whether it reads the form message.
  void viewerIntroduced(const MirrorIntroduction& introduction);
  // A viewer asked to pair as `kind`: one offer naming this host (`mac`), while the window lasts.
  void offer(MirrorDeviceKind kind, const Bytes& mac);
  // The viewer accepted: the device goes to `accepted`, whose reply sends
  // "stored"; `cancelled` hears of a stored pair that could not be reported.
  Acceptance accept(const Bytes& pair, const Bytes& publicKey, const Accepted& accepted,
                    const Cancelled& cancelled);
  // The pair listener verified the viewer's pair.
  void proven(const Bytes& pair) { provenPair_ = pair; }
  // The session stops: nothing is sent from now on.
  void detach() { channel_.reset(); }

 private:
  explicit MirrorHostPairingOffer(Parts parts);

  void sendStored(const Bytes& pair, const MirrorMacAddresses& addresses, const Cancelled& cancelled);

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<platform::Clock> clock_;
  const std::optional<MirrorMacForm> form_;

  std::weak_ptr<MirrorHostChannel> channel_;          // none before adoption and after detach()
  std::optional<std::chrono::nanoseconds> deadline_;  // on the continuous clock
  std::optional<Bytes> offeredPair_;
  std::optional<platform::X25519PrivateKey> offerKey_;
  std::optional<MirrorDeviceKind> offeredKind_;
  bool acceptedOffer_ = false;
  std::optional<Bytes> provenPair_;
  bool viewerReadsForm_ = false;
  std::optional<MirrorMacForm> viewerForm_;
  std::optional<std::string> viewerName_;
};

}  // namespace velmoria
