#pragma once

// The application's two models and its windows over a desktop keyring, as
// the application builds them: one keychain queue on Qt's loop, the host
// model's paired devices (over a scripted host controller) and the viewer's
// saved computers in that keyring, the main window over both, and viewer
// windows for links. What the keychains are, the test decides: the real
// keyring on a private bus, or a stand-in for a prompt that nobody answers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirror/Pairing/PairKeychainQueue.h"
#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"
#include "VelmoriaMirrorScreen/Screen/ViewerToolbar.h"
#include "VelmoriaMirrorScreen/Status/StatusView.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaRemote/Main/HostSection.h"
#include "VelmoriaRemote/Main/HostView.h"
#include "VelmoriaRemote/Main/MainWindow.h"
#include "VelmoriaRemote/Main/OtherMacsSection.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/QtMainQueue.h"
#include "VelmoriaRemote/Viewer/MacViewer.h"
#include "VelmoriaRemote/Viewer/ViewingView.h"
#include "VelmoriaRemote/WindowActions.h"
#include "VelmoriaRemote/tests/support/FakeHostController.h"

namespace velmoria::keyringtest {

// Makes the keychain of one store: the service's name, and the queue whose
// prompts its calls report to.
using MakeKeychain =
    std::function<std::shared_ptr<PairKeychainStorage>(const std::string& service, const PairKeychainQueue&)>;

// The desktop keyring itself, as the application uses it.
inline MakeKeychain desktopKeyring() {
  return [](const std::string& service, const PairKeychainQueue& queue) {
    return std::make_shared<PairKeychain>(service, queue.prompts());
  };
}

class NoWindows final : public WindowActions {
 public:
  void open(std::string_view) override {}
  void dismiss(std::string_view) override {}
};

class KeyringDesk {
 public:
  explicit KeyringDesk(MakeKeychain makeKeychain) : makeKeychain_(std::move(makeKeychain)) {
    char pattern[] = "/tmp/velmoria-keyringdesk-XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no temporary folder";
    root_ = pattern;
    platform::MainQueue::setCurrent(main);
    defaults = std::make_shared<platform::Defaults>(root_ / "defaults.json");
    keychain = PairKeychainQueue::create(main);
  }
  ~KeyringDesk() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    viewer.reset();
    host.reset();
    keychain.reset();
    platform::MainQueue::setCurrent(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  KeyringDesk(const KeyringDesk&) = delete;
  KeyringDesk& operator=(const KeyringDesk&) = delete;

  // The application starts: its models read the keyring, off the main
  // thread; sharing is on when it was on.
  void start(bool sharing) {
    if (sharing) defaults->set(HostModel::enabledKey, true);
    HostModel::Services services;
    services.controller = controller;
    services.main = main;
    services.keychain = keychain;
    services.permissions =
        MirrorPermissions({.inputPosting = [] { return true; }, .screenCapture = [] { return true; }});
    services.trustScheduling = {.offMain = [](std::chrono::nanoseconds, const std::function<void()>&) {},
                                .onMain = [](const std::function<void()>& work) { work(); }};
    services.hostName = "Desk";
    const std::string dead = "unix:path=" + (root_ / "no-bus").string();
    services.power.buses = {.system = dead, .session = dead};
    services.guide = {.timers = timers, .overrides = {}};
    host = HostModel::create(defaults,
                             MacPairStore(makeKeychain_(std::string(PairKeychain::hostService), *keychain),
                                          root_ / MacPairStore::removedFileName),
                             std::move(services));
    viewer = std::make_shared<MacViewer>(testsupport::sequence(0x10, 16),
                                         makeKeychain_(std::string(PairKeychain::viewerService), *keychain),
                                         keychain, defaults);
  }

  MainWindow& openMainWindow() {
    window = std::make_unique<MainWindow>(host, viewer, windows, nullptr);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }
  HostSection& hostSection() const { return *window->hostView()->hostSection(); }
  OtherMacsSection& otherMacs() const { return *window->hostView()->otherMacsSection(); }

  // Runs Qt's loop until everything asked of the keychain has been done.
  bool settle() {
    const auto reached = std::make_shared<bool>(false);
    keychain->perform([reached]() -> PairKeychainQueue::Work {
      *reached = true;
      return nullptr;
    });
    return QTest::qWaitFor([&] { return *reached; }, 20000);
  }

  // A viewer window for an invitation's values, as a link opens one.
  struct Viewing {
    QMainWindow window;
    ViewingView* view = nullptr;
  };
  std::unique_ptr<Viewing> view(const MirrorSessionValues& values) {
    auto viewing = std::make_unique<Viewing>();
    ViewingView::Inputs inputs;
    inputs.target = values;
    inputs.store = viewer->store();
    inputs.keychain = keychain;
    inputs.watchStore = [weak = std::weak_ptr<MacViewer>(viewer)](std::function<void()> listener) {
      const auto model = weak.lock();
      return model ? model->subscribe(std::move(listener)) : ObservationSubscription();
    };
    inputs.close = [] {};
    inputs.reached = [](const Bytes&, bool) {};
    MirrorDisplay::Parameters display;
    display.timers = timers;
    display.mainQueue = main;
    viewing->view = new ViewingView(std::move(inputs), display);
    viewing->window.setCentralWidget(viewing->view);
    viewing->window.addToolBar(viewing->view->screen()->toolbar());
    viewing->window.resize(640, 480);
    viewing->window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&viewing->window));
    return viewing;
  }

  const std::shared_ptr<QtMainQueue> main = std::make_shared<QtMainQueue>();
  const std::shared_ptr<platform::ManualMainTimers> timers = std::make_shared<platform::ManualMainTimers>();
  const std::shared_ptr<testing::FakeHostController> controller =
      std::make_shared<testing::FakeHostController>();
  std::shared_ptr<platform::Defaults> defaults;
  std::shared_ptr<PairKeychainQueue> keychain;
  std::shared_ptr<HostModel> host;
  std::shared_ptr<MacViewer> viewer;
  NoWindows windows;
  std::unique_ptr<MainWindow> window;

 private:
  MakeKeychain makeKeychain_;
  std::filesystem::path root_;
};

}  // namespace velmoria::keyringtest
