/*
 * Builds the application in two stages and takes it down again. The constructor wires queues,
 * defaults, keychain, discovery and host services into the host model, the viewer model and the
 * update gate; buildWindows then sets the viewer window, the tray item and the main window over
 * them. Later control enters through open, dismiss and handle, or through signals: the tray item's
 * shownChanged runs followPresence, and screen or focus changes run updateFocusedScreen.
 * Construction order matters, since later parts are handed earlier ones, and the destructor
 * releases users before what they use.
 */
#include "VelmoriaRemote/App/RemoteApp.h"

#include <chrono>

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "VelmoriaMirror/Dial/MirrorDiscoveryLookup.h"
#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirror/Pairing/PairKeychainQueue.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorScreen/Screen/MacCommands.h"
#include "VelmoriaPlatform/Defaults/ApplicationFolders.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Desktop/DesktopOpener.h"
#include "VelmoriaPlatform/Desktop/HostName.h"
#include "VelmoriaPlatform/Desktop/PermissionOverrides.h"
#include "VelmoriaPlatform/Discovery/AvahiLoop.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Power/SleepNotices.h"
#include "VelmoriaRemote/App/AppLog.h"
#include "VelmoriaRemote/App/GeneralSection.h"
#include "VelmoriaRemote/App/HostMenu.h"
#include "VelmoriaRemote/App/MenuBarItem.h"
#include "VelmoriaRemote/App/PresenceRules.h"
#include "VelmoriaRemote/App/RemoteCommands.h"
#include "VelmoriaRemote/App/TrayAvailability.h"
#include "VelmoriaRemote/ApplicationRelaunch.h"
#include "VelmoriaRemote/Main/MainWindow.h"
#include "VelmoriaRemote/Models/DirectUpdates.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Models/MirrorHostControllerLink.h"
#include "VelmoriaRemote/QtMainQueue.h"
#include "VelmoriaRemote/QtMainTimers.h"
#include "VelmoriaRemote/Viewer/MacViewer.h"
#include "VelmoriaRemote/Viewer/ViewerWindow.h"

namespace velmoria {

namespace {

// Raises a window, showing it first when it is closed or minimised.
void bringUp(QWidget& window) {
  // show() alone keeps the minimised state, so that state is taken off first.
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  window.activateWindow();
}

// Notes that the application quits. Quitting first closes every window,
// and a window that refused (the main window kept as the program's
// presence) would stop the quit.
class QuitNoticeFilter : public QObject {
 public:
  // Keeps a reference to the caller's flag, so the filter must not outlive it. RemoteApp parents
  // it to the tray item, which its destructor deletes first.
  QuitNoticeFilter(QObject* parent, bool& quitting) : QObject(parent), quitting_(quitting) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application object sees the events of other objects too, hence the check of
    // the receiver.
    if (watched == qApp && event->type() == QEvent::Quit) quitting_ = true;
    return false;
  }

 private:
  bool& quitting_;
};

// Turns a close of the main window into minimising it while `keeps` says
// so.
class MainWindowCloseFilter : public QObject {
 public:
  static constexpr std::chrono::milliseconds askAgainAfter{1000};

  // The window is the filter's parent, so the filter goes with it and needs no other owner.
  MainWindowCloseFilter(QWidget* window, std::function<bool()> keeps)
      : QObject(window), keeps_(std::move(keeps)) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The question is put at each close, so the answer follows the sharing and tray state of that
    // moment.
    if (event->type() != QEvent::Close || !keeps_()) return false;
    auto* window = static_cast<QWidget*>(watched);
    // Ignoring the event tells Qt that the close was refused, so WA_DeleteOnClose does not delete
    // the window. Returning true below keeps the window's own closeEvent from seeing the event.
    event->ignore();
    appLog().info("The main window is minimised: it is the program's presence while sharing");
    window->showMinimized();
    // A window manager still busy with a window that has just come up can
    // let the request go unanswered: while the window still shows a moment
    // later, it is asked once more.
    QTimer::singleShot(askAgainAfter, window, [window] {
      const QWindow* handle = window->windowHandle();
      // A window without a handle, no longer exposed or hidden needs no second request.
      if (!handle || !handle->isExposed() || !window->isVisible()) return;
      appLog().info("The main window is still shown: minimising it again");
      // Qt already records the window as minimised, and showMinimized does nothing for a visible
      // window in that state. Clearing the bit first makes the second request a real one.
      window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
      window->showMinimized();
    });
    return true;
  }

 private:
  std::function<bool()> keeps_;
};

}  // namespace

MacPairStore RemoteApp::makeHostPairStore(const PairKeychainQueue& queue) {
  auto keychain = std::make_shared<PairKeychain>(std::string(bundleIdentifier) + ".pair", queue.prompts());
  return MacPairStore(std::move(keychain),
                      platform::ApplicationFolders::support() / MacPairStore::removedFileName);
}

std::unique_ptr<RemoteApp> RemoteApp::create() {
  // Written with new because the constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<RemoteApp> app(new RemoteApp);
  app->buildWindows();
  return app;
}

RemoteApp::RemoteApp() : main_(std::make_shared<QtMainQueue>()), timers_(std::make_shared<QtMainTimers>()) {
  // Made current before the services are built and withdrawn as the destructor's last step, so
  // their whole life lies in between.
  platform::MainQueue::setCurrent(main_);
  // The menu-bar wish and the host model's settings live in the standard
  // defaults.
  defaults_ = std::make_shared<platform::Defaults>(platform::Defaults::standardFile());
  keychain_ = PairKeychainQueue::create(main_);

  try {
    discovery_ = platform::AvahiLoop::create();
  } catch (const std::exception& error) {
    // Not fatal: discovery_ stays null, the controller is handed that null, and displayParameters
    // leaves the lookup unset.
    appLog().warning(std::string("No network discovery: ") + error.what());
  }
  // In a Wayland session the desktop portal's restore token is kept with
  // the other settings, so that a later launch shares without a question.
  std::weak_ptr<platform::Defaults> settings = defaults_;
  hostServices_ = std::make_shared<HostServices>(
      HostServices::Options{.display = {},
                            .pulseServer = {},
                            .permissionOverrides = platform::PermissionOverrides::process(),
                            .loadPortalToken = [settings]() -> std::optional<std::string> {
                              // The defaults are held weakly, so the services do not keep them
                              // alive. Once they are gone, loading answers with no token and
                              // saving does nothing.
                              if (auto defaults = settings.lock())
                                return defaults->stringValue(HostModel::portalTokenKey);
                              return std::nullopt;
                            },
                            .savePortalToken =
                                [settings](const std::string& token) {
                                  if (auto defaults = settings.lock())
                                    defaults->set(HostModel::portalTokenKey, platform::DefaultsValue(token));
                                },
                            .portalBus = {}});
  MirrorHostController::Factories factories = MirrorHostController::Factories::of(hostServices_);
  MirrorHostController::Services controllerServices;
  controllerServices.main = main_;
  controllerServices.discovery = discovery_;
  controller_ = MirrorHostController::create(std::move(factories), controllerServices);

  HostModel::Services services;
  services.controller = std::make_shared<MirrorHostControllerLink>(controller_);
  services.main = main_;
  services.keychain = keychain_;
  services.permissions = hostServices_->permissions();
  services.trustScheduling = hostServices_->inputTrustScheduling(main_);
  services.hostName = platform::localHostName();
  services.guide = {.timers = timers_, .overrides = platform::PermissionOverrides::process()};
  // The services are moved away here, so each field has to be filled in above. The pair store
  // shares the keychain queue that the viewer model also gets below.
  host_ = HostModel::create(defaults_, makeHostPairStore(*keychain_), std::move(services));

  // This computer's identity, as its host side offers it, keeps the viewer
  // from opening this computer's own links.
  viewer_ = std::make_shared<MacViewer>(host_->pairs().macID(), MacViewer::standardKeychain(*keychain_),
                                        keychain_, defaults_);

  MenuBarItem::logLaunchPreference(*defaults_);

  // The update gate's closures hold both models strongly, which is why the destructor lets go of
  // updates_ before viewer_ and host_.
  std::shared_ptr<HostModel> host = host_;
  std::shared_ptr<MacViewer> viewer = viewer_;
  updates_ = DirectUpdates::create(
      velmoria::canQuitForUpdate([host] { return !host->connections().empty(); },
                                 [viewer] { return viewer->isViewing(); }),
      {.timers = timers_,
       .main = main_,
       .makeUpdater = DirectUpdates::pluginFromDefaults(defaults_),
       .relaunchApplication = [] { relaunchApplication([] { QCoreApplication::quit(); }); }});
  updates_->controller().startUpdater();

  sleepNotices_ = std::make_shared<platform::SleepNotices>(platform::SleepNotices::Options{});
  // Has to exist before buildWindows runs: documents() takes a weak pointer to it as each menu bar
  // is filled, and a null one would leave the Help documents unopened without a word.
  desktop_ = platform::DispatchQueue::create("app.desktop");
}

RemoteApp::~RemoteApp() {
  // Widgets go first, while the models they were built over still exist. The members are
  // QPointers, so a main window that was closed and deleted earlier reads as null here, and
  // deleting null does nothing.
  delete menuBarItem_;
  delete tray_;
  delete menu_;
  delete mainWindow_;
  delete viewerWindow_;
  updates_.reset();
  viewer_.reset();
  host_.reset();
  controller_.reset();
  // A keychain call still running is called off.
  keychain_.reset();
  // Called explicitly because reset() gives up only this object's share; another holder could keep
  // the services object alive beyond it.
  if (hostServices_) hostServices_->shutdown();
  hostServices_.reset();
  sleepNotices_.reset();
  discovery_.reset();
  // An answer of the desktop still awaited is dropped.
  desktop_.reset();
  platform::MainQueue::setCurrent(nullptr);
}

MirrorDisplay::Parameters RemoteApp::displayParameters() const {
  MirrorDisplay::Parameters parameters;
  parameters.timers = timers_;
  parameters.mainQueue = main_;
  parameters.sleepNotices = sleepNotices_;
  if (discovery_) parameters.lookup = MirrorDiscoveryLookup::factory(discovery_);
  std::tie(parameters.formByte, parameters.name) = MirrorDisplay::thisComputer();
  return parameters;
}

RemoteCommands::Documents RemoteApp::documents() const {
  // The menu actions keep copies of this closure. A strong pointer in them would hold the queue
  // beyond the destructor's reset.
  std::weak_ptr<platform::DispatchQueue> desktop = desktop_;
  std::shared_ptr<QtMainQueue> main = main_;
  return {.locate = {},
          .open = [desktop, main](const std::filesystem::path& file, std::function<void(bool)> done) {
            const std::shared_ptr<platform::DispatchQueue> queue = desktop.lock();
            // After that reset the request is dropped and done is not called, so no message box
            // appears.
            if (!queue) return;
            platform::DesktopOpener().openFile(
                file, queue, [main, done = std::move(done)](platform::DesktopOpener::FileOpening opening) {
                  const bool opened = opening == platform::DesktopOpener::FileOpening::opened;
                  // The answer comes in on the desktop queue, while done may open a message box,
                  // which Qt allows on the main thread only.
                  main->post([done, opened] { done(opened); });
                });
          }};
}

void RemoteApp::buildWindows() {
  // The viewer window is kept when closed: closing ends its viewing, and
  // the next link or saved computer shows in it again.
  viewerWindow_ = new ViewerWindow(viewer_, *this, displayParameters());
  QMenuBar* viewerMenus = viewerWindow_->menuBar();
  const RemoteCommands::Menus commands = RemoteCommands::install(*viewerMenus, documents());
  macCommands_ = new screen::MacCommands(viewerMenus);
  // Help stays the last menu.
  viewerMenus->removeAction(commands.help->menuAction());
  // removeAction takes the entry off the bar without deleting the menu, so adding it again moves
  // it to the end.
  viewerMenus->addAction(commands.help->menuAction());
  // Two signals are needed: the viewer's screen can change while the focus stays, and the focus
  // can move while the screen stays. With macCommands_ as context object, both connections end
  // when it is destroyed.
  QObject::connect(viewerWindow_, &ViewerWindow::screenChanged, macCommands_,
                   [this] { updateFocusedScreen(); });
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, macCommands_,
                   [this] { updateFocusedScreen(); });

  std::weak_ptr<DirectUpdates> updates = updates_;
  // "Check for Updates…" only where an updater can do it.
  std::function<void()> checkForUpdates;
  if (updates_->hasUpdater()) {
    checkForUpdates = [updates] {
      if (const auto gate = updates.lock()) gate->checkForUpdates();
    };
  }
  menu_ = new HostMenu(host_, std::move(checkForUpdates), [this](std::string_view id) { open(id); });
  // The tray watcher comes before the tray item, which takes its first answer, and before the main
  // window, whose general section reads it too.
  tray_ = new TrayAvailability;
  menuBarItem_ = new MenuBarItem(host_, defaults_, menu_, tray_->isAvailable());
  QObject::connect(tray_, &TrayAvailability::changed, menuBarItem_,
                   [this](bool available) { menuBarItem_->setTrayAvailable(available); });
  QObject::connect(menuBarItem_, &MenuBarItem::shownChanged, menuBarItem_, [this] { followPresence(); });
  // Set here as well as in followPresence, because shownChanged is connected only after the item
  // was built and reports later changes.
  QApplication::setQuitOnLastWindowClosed(PresenceRules::quitsWithLastWindow(menuBarItem_->isShown()));
  new QuitNoticeFilter(menuBarItem_, quitting_);

  // Opened last: makeMainWindow reads tray_, and the window's close filter asks menuBarItem_.
  open(mainWindow);
  appLog().info("The main window is up");
}

QWidget* RemoteApp::makeMainWindow() {
  auto* general = new GeneralSection(host_, defaults_);
  // The tray row says when the desktop has no tray to show the item.
  general->setTrayAvailable(tray_ && tray_->isAvailable());
  // The general section is the receiver, so the connection ends with it and reopened windows do
  // not pile up connections to deleted ones.
  if (tray_) QObject::connect(tray_, &TrayAvailability::changed, general, &GeneralSection::setTrayAvailable);
  auto* window = new MainWindow(host_, viewer_, *this, general);
  // A close that goes through deletes the window and so empties mainWindow_, which makes the next
  // open() build a new one. A close turned into minimising leaves the same window in place.
  window->setAttribute(Qt::WA_DeleteOnClose);
  RemoteCommands::install(*window->menuBar(), documents());
  new MainWindowCloseFilter(window, [this] { return keepsMainWindowOnClose(); });
  return window;
}

bool RemoteApp::keepsMainWindowOnClose() const {
  if (quitting_) return false;
  // A missing tray item counts as not shown, which leads to the careful choice: the window is kept
  // while sharing is on or a viewer is connected.
  const bool shown = menuBarItem_ && menuBarItem_->isShown();
  // With no tray item, sharing on and no viewer, the answer is minimise; the same state with the
  // tray item shown gives close.
  return PresenceRules::onMainWindowClose({.trayItemShown = shown,
                                           .sharingOn = host_->isOn(),
                                           .viewerConnected = !host_->connections().empty()}) ==
         PresenceRules::MainWindowClose::minimise;
}

// Suppose the main window is closed and the user switches the item off with no viewer connected:
// the item goes, closing the last window ends the program again, and the main window opens. A
// minimised window still counts as visible in Qt and is left minimised.
void RemoteApp::followPresence() {
  const bool shown = menuBarItem_ && menuBarItem_->isShown();
  QApplication::setQuitOnLastWindowClosed(PresenceRules::quitsWithLastWindow(shown));
  appLog().info(shown ? "The tray item is the program's presence"
                      : "The main window is the program's presence");
  // Without the tray item, a program with no window open could not be
  // reached: its main window comes up.
  if (!shown && (!mainWindow_ || !mainWindow_->isVisible())) open(mainWindow);
}

void RemoteApp::updateFocusedScreen() {
  if (!macCommands_) return;
  const bool focused = viewerWindow_ && viewerWindow_->isActiveWindow();
  // Null when another window is active, so the commands do not keep pointing at a screen without
  // the focus.
  macCommands_->setFocusedScreen(focused ? viewerWindow_->screen() : nullptr);
}

// The constructor gives the update gate the same two questions as closures, so a change of the
// rule belongs in both places. It writes velmoria:: there because this member would otherwise hide
// the free function.
bool RemoteApp::canQuitForUpdate() const {
  return host_->connections().empty() && !viewer_->isViewing();
}

void RemoteApp::handle(const SingleInstance::Request& request) {
  if (!request.link) {
    appLog().info("The main window is brought up");
    open(mainWindow);
    return;
  }
  // Links reach only the viewer window, which opens for them.
  appLog().info("A link goes to the viewer window");
  // Opened before the link is passed on, so whatever the link brings appears in a window that is
  // already up.
  open(viewerWindow);
  if (viewerWindow_) viewerWindow_->handleOpenURL(QUrl(*request.link));
}

void RemoteApp::open(std::string_view id) {
  if (id == mainWindow) {
    // Only the main window is built on demand. The viewer window is made once in buildWindows, and
    // an unknown id does nothing.
    if (!mainWindow_) mainWindow_ = makeMainWindow();
    bringUp(*mainWindow_);
  } else if (id == viewerWindow && viewerWindow_) {
    bringUp(*viewerWindow_);
  }
}

void RemoteApp::dismiss(std::string_view id) {
  // close() passes through the close filter, so dismissing the main window may only minimise it.
  if (id == mainWindow && mainWindow_) mainWindow_->close();
  if (id == viewerWindow && viewerWindow_) viewerWindow_->close();
}

}  // namespace velmoria
