/*
 * Joins the store, the keychain queue and the connection behind one registrar, so a listener
 * subscribes once and hears of changes in each. Operations on the connection go through change(),
 * which announces after the edit. Loading and forgetting go to the store, whose callbacks announce
 * through the same registrar.
 */
#include "VelmoriaRemote/Viewer/MacViewer.h"

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaRemote/Models/HostModel.h"

namespace velmoria {

std::shared_ptr<PairKeychainStorage> MacViewer::standardKeychain(const PairKeychainQueue& queue) {
  return std::make_shared<PairKeychain>(std::string(PairKeychain::viewerService), queue.prompts());
}

MacViewer::MacViewer(std::optional<Bytes> ownMac, std::shared_ptr<PairKeychainStorage> keychain,
                     std::shared_ptr<PairKeychainQueue> queue, std::shared_ptr<platform::Defaults> defaults)
    : queue_(std::move(queue)),
      store_(MacStore::create(std::move(keychain), queue_, std::move(defaults),
                              std::string(MacStore::applicationPrefix), storeCallbacks(registrar_))),
      connection_(std::move(ownMac)) {
  // The two watches capture `this`; they are declared after the other members and so are destroyed
  // before the registrar they announce through.
  problemWatch_ = store_->onProblemChange.subscribe([this] { registrar_->announce(); });
  askingWatch_ = queue_->onAskingChange.subscribe([this] { registrar_->announce(); });
}

// A display bound to the store holds it strongly and may outlive this model:
// the store's announcements reach the model's listeners only while it lives.
MacStore::Callbacks MacViewer::storeCallbacks(const std::shared_ptr<ObservationRegistrar>& registrar) {
  const auto announce = [weak = std::weak_ptr(registrar)] {
    if (const auto live = weak.lock()) live->announce();
  };
  // A change of the last ID is not passed on to this model's listeners.
  return {.onMacsChange = announce, .onLastIDChange = nullptr, .onLoadedChange = announce};
}

MacViewer::~MacViewer() = default;

ObservationSubscription MacViewer::subscribe(std::function<void()> listener) const {
  return registrar_->subscribe(std::move(listener));
}

void MacViewer::load() {
  store_->load();
}

void MacViewer::view(const MirrorDevicePair& pair) {
  change([&](ViewerConnection& connection) { connection.view(pair); });
}

void MacViewer::remove(const MirrorDevicePair& pair) {
  const auto& route = connection_.route;
  if (route) {
    const auto* shown = std::get_if<MirrorDevicePair>(&route->target);
    // Compared by identifier alone, so the viewing also closes when other fields of the record
    // differ. A viewing opened from an invitation link holds no pair and stays.
    if (shown != nullptr && shown->id == pair.id) closeViewing();
  }
  store_->forget(pair.id);
}

bool MacViewer::open(const std::optional<QUrl>& link) {
  std::optional<std::string> text;
  // Keeps the percent-encoding in the text handed to the link parser. An absent link stays absent,
  // which the connection refuses as not ours.
  if (link) text = link->toString(QUrl::FullyEncoded).toStdString();
  change([&](ViewerConnection& connection) { connection.open(text, HostModel::linkScheme); });
  // A refusal clears the route, so a route still present means the link was taken, including one
  // that is already being shown.
  return connection_.route.has_value();
}

void MacViewer::clearProblem() {
  change([](ViewerConnection& connection) { connection.problem.reset(); });
}

void MacViewer::closeViewing() {
  change([](ViewerConnection& connection) { connection.route.reset(); });
}

}  // namespace velmoria
