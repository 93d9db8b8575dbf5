#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaMirrorViewer/Store/MacStore.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Observation.h"
#include "VelmoriaRemote/Viewer/ViewingTarget.h"

class QAction;
class QMenu;

namespace velmoria {

// What the viewer window shows for one route: one remote computer, reached
// through an invitation's values or as a saved computer. It owns the display
// controller for its whole life, connects it, learns which saved pair it
// shows, offers the other saved computers and the removal of this one in
// the screen's computer menu, and hosts the viewer screen.
//
// The window tells it when it appears and disappears (never by show or hide
// events, which also come with minimising). Main thread only.
class ViewingView : public QWidget {
  Q_OBJECT
 public:
  using Target = ViewingTarget;

  struct Inputs {
    Target target;
    std::shared_ptr<MacStore> store;
    // Where the store's keychain work runs; whether it is asking to be
    // unlocked. None: never said.
    std::shared_ptr<PairKeychainQueue> keychain;
    // Subscribes a listener to changes of the store's computers.
    std::function<ObservationSubscription(std::function<void()> listener)> watchStore;
    // Asks the owner to show another saved computer instead.
    std::function<void(const MirrorDevicePair& pair)> switchTo;
    // Asks the owner to end this viewing.
    std::function<void()> close;
    // Whether a saved computer was reached (true) or failed to be (false).
    std::function<void(const Bytes& pairID, bool reached)> reached;
  };

  // Shown for a link that names no computer.
  static constexpr const char* unnamedComputer = "Computer";

  // `display` is what every display controller of the application is made
  // with; this view supplies the input view.
  ViewingView(Inputs inputs, MirrorDisplay::Parameters display, QWidget* parent = nullptr);
  ~ViewingView() override;

  void appear();
  void disappear();

  screen::MirrorScreen* screen() const { return screen_; }
  const std::shared_ptr<MirrorDisplay>& display() const { return display_; }
  const Target& target() const { return inputs_.target; }

  // The saved pair this view shows, once known.
  const std::optional<Bytes>& pairID() const { return pairID_; }
  // The store's record of pairID(), if it has one.
  std::optional<MirrorDevicePair> savedPair() const;
  bool isSavedMac() const { return savedPair().has_value(); }
  // The computer's name as the screen shows it.
  QString macName() const;

  // The screen's start, connected and the menu's removal.
  void connect();
  void didConnect();
  void removeMac();

  // A finished pairing is on its way into the keychain.
  bool isSavingPairing() const { return savingPairing_; }

 private:
  void watchState();
  void setPairID(const Bytes& id);
  // The keychain answered a finished pairing: `why` it could not keep it.
  void pairingSaved(std::optional<platform::KeychainStatus> why);
  void updateKeyringWait();
  void storeChanged();
  // Puts this view's items at the end of the computer menu, replacing the
  // ones it put there before.
  void fillMenu();

  Inputs inputs_;
  std::shared_ptr<MirrorDisplay> display_;
  screen::MirrorScreen* screen_ = nullptr;
  std::optional<Bytes> pairID_;
  bool savingPairing_ = false;
  bool appeared_ = false;
  QPointer<QMenu> menu_;
  std::vector<QPointer<QAction>> menuActions_;
  ObservationSubscription stateWatch_;
  ObservationSubscription refusedWatch_;
  ObservationSubscription storeWatch_;
  ObservationSubscription keychainWatch_;
};

}  // namespace velmoria
