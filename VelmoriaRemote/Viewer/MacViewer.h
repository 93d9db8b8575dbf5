#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychainStorage.h"
#include "VelmoriaMirrorViewer/Store/MacStore.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Observation.h"
#include "VelmoriaRemote/Models/OtherMacs.h"
#include "VelmoriaRemote/Viewer/ViewerConnection.h"

namespace velmoria {

// The viewer model: the viewer's store of saved computers and the state of
// the single viewer window (which computer it shows, why the last link was
// refused). One per process, owned by the application. Main thread only.
//
// Every operation that touches the connection is announced once, after it
// finished, whether or not anything ended up different; a change of the
// saved computers is announced too.
class MacViewer final : public OtherMacs {
 public:
  // The keychain of the saved computers: a PairKeychain for
  // PairKeychain::viewerService on the desktop keyring, whose calls run on
  // `queue` and report its questions there.
  static std::shared_ptr<PairKeychainStorage> standardKeychain(const PairKeychainQueue& queue);

  // `ownMac` is this computer's identity as its host side advertises it;
  // the store is made over `keychain`, its work on `queue`, and `defaults`
  // under MacStore::applicationPrefix (starting to read the keychain).
  MacViewer(std::optional<Bytes> ownMac, std::shared_ptr<PairKeychainStorage> keychain,
            std::shared_ptr<PairKeychainQueue> queue, std::shared_ptr<platform::Defaults> defaults);
  ~MacViewer() override;
  MacViewer(const MacViewer&) = delete;
  MacViewer& operator=(const MacViewer&) = delete;

  const std::shared_ptr<MacStore>& store() const { return store_; }
  const std::shared_ptr<PairKeychainQueue>& keychainQueue() const { return queue_; }
  const ViewerConnection& connection() const { return connection_; }
  // A route is present: a viewing is in progress.
  bool isViewing() const { return connection_.route.has_value(); }

  // ---- OtherMacs ------------------------------------------------------
  const std::vector<MirrorDevicePair>& macs() const override { return store_->macs(); }
  std::optional<std::string> problemMessage() const override { return connection_.problem; }
  bool isLoaded() const override { return store_->loaded(); }
  std::optional<platform::KeychainStatus> loadProblem() const override { return store_->loadProblem(); }
  bool isAskingForKeyring() const override { return queue_->isAsking(); }
  // Also told after every operation on the connection.
  [[nodiscard]] ObservationSubscription subscribe(std::function<void()> listener) const override;
  void load() override;
  void view(const MirrorDevicePair& pair) override;
  // Clears the route when it shows this pair, then forgets the pair in the
  // store whether or not it was shown. Nothing is sent to the computer.
  void remove(const MirrorDevicePair& pair) override;
  // Links of this application's scheme (HostModel::linkScheme).
  bool open(const std::optional<QUrl>& link) override;
  void clearProblem() override;

  // Ends the viewing: the route goes (the window closing, the viewing's own
  // close).
  void closeViewing();

 private:
  template <class Change>
  void change(Change&& change) {
    std::forward<Change>(change)(connection_);
    registrar_->announce();
  }
  static MacStore::Callbacks storeCallbacks(const std::shared_ptr<ObservationRegistrar>& registrar);

  const std::shared_ptr<ObservationRegistrar> registrar_ = std::make_shared<ObservationRegistrar>();
  std::shared_ptr<PairKeychainQueue> queue_;
  std::shared_ptr<MacStore> store_;
  ViewerConnection connection_;
  ObservationSubscription askingWatch_;
  ObservationSubscription problemWatch_;
};

}  // namespace velmoria
