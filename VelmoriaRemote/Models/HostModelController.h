#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostConnection.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostControllerStartError.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

// What the host model drives: the host controller (MirrorHostControllerLink
// in the application), or a stand-in where a test scripts the answers. The
// calls and their order of effects are the host controller's: main thread
// only, every callback called there, `start` answering there.
class HostModelController {
 public:
  using Connection = MirrorHostConnection;
  using StartError = MirrorHostControllerStartError;
  using StartCompletion = std::function<void(Result<MirrorSessionValues, StartError> values)>;
  // Whether the device was stored; callable once, from any thread.
  using PairedReply = std::function<void(bool stored)>;

  // What the controller offers viewers as this computer.
  struct Identity {
    std::optional<std::string> name;
    Bytes macID;
    std::uint16_t pairPort = 0;
  };

  // The controller's reports; the model installs them once.
  struct Callbacks {
    std::function<void()> onChange;
    std::function<void(const MirrorPairedDevice& device, PairedReply reply)> onPaired;
    std::function<void(const Bytes& pair)> onPairCancelled;
    std::function<void(const Bytes& pair)> onUnpaired;
    std::function<void(std::uint16_t port)> onPairPortChanged;
    std::function<void(const Bytes& pair, MirrorMacForm form)> onPairForm;
    std::function<void(const Bytes& pair, const std::string& name)> onPairName;
  };

  virtual ~HostModelController() = default;

  virtual void setIdentity(Identity identity) = 0;
  virtual void setCallbacks(Callbacks callbacks) = 0;

  virtual void setEnabled(bool enabled) = 0;
  virtual void setPairs(const std::vector<MirrorPairedDevice>& devices) = 0;
  // Opens an invitation session for the request; `completion` runs once.
  virtual void start(const std::string& requestID, bool pairing, StartCompletion completion) = 0;
  virtual void cancelRequest(const std::string& requestID) = 0;
  virtual void disconnect(const std::vector<int>& seats, const std::set<Bytes>& pairs) = 0;
  virtual void removePair(const Bytes& pair) = 0;

  virtual const std::vector<Connection>& connections() const = 0;
  virtual bool isWaiting() const = 0;
  virtual std::optional<bool> sessionAllowsInput() const = 0;
  virtual bool isCaptureStuck() const = 0;
};

}  // namespace velmoria
