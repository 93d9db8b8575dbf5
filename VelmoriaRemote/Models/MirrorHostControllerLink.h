#pragma once

#include <memory>

#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaRemote/Models/HostModelController.h"

namespace velmoria {

// The host model's controller in the application: the host controller
// itself, each call and report passed through unchanged. The controller's
// log stays unset.
class MirrorHostControllerLink final : public HostModelController {
 public:
  explicit MirrorHostControllerLink(std::shared_ptr<MirrorHostController> host) : host_(std::move(host)) {}

  // For what the windows ask of the controller beyond the model.
  MirrorHostController& host() const { return *host_; }

  void setIdentity(Identity identity) override;
  void setCallbacks(Callbacks callbacks) override;

  void setEnabled(bool enabled) override { host_->setEnabled(enabled); }
  void setPairs(const std::vector<MirrorPairedDevice>& devices) override { host_->setPairs(devices); }
  void start(const std::string& requestID, bool pairing, StartCompletion completion) override;
  void cancelRequest(const std::string& requestID) override { host_->cancelRequest(requestID); }
  void disconnect(const std::vector<int>& seats, const std::set<Bytes>& pairs) override {
    host_->disconnect(seats, pairs);
  }
  void removePair(const Bytes& pair) override { host_->removePair(pair); }

  const std::vector<Connection>& connections() const override { return host_->connections(); }
  bool isWaiting() const override { return host_->isWaiting(); }
  std::optional<bool> sessionAllowsInput() const override { return host_->sessionAllowsInput(); }
  bool isCaptureStuck() const override { return host_->isCaptureStuck(); }

 private:
  const std::shared_ptr<MirrorHostController> host_;
};

}  // namespace velmoria
