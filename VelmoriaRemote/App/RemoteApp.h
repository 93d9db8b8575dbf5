#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <string_view>

#include "VelmoriaMirrorHost/Pairs/MacPairStore.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaRemote/App/RemoteCommands.h"
#include "VelmoriaRemote/App/SingleInstance.h"
#include "VelmoriaRemote/WindowActions.h"

class QWidget;

namespace velmoria::platform {
class AvahiLoop;
class Defaults;
class DispatchQueue;
class MainTimers;
class SleepNotices;
}  // namespace velmoria::platform

namespace velmoria::screen {
class MacCommands;
}

namespace velmoria {

class DirectUpdates;
class HostMenu;
class HostModel;
class HostServices;
class MacViewer;
class MenuBarItem;
class MirrorHostController;
class PairKeychainQueue;
class QtMainQueue;
class TrayAvailability;
class ViewerWindow;

// The running application: the host model, which shares this computer, the
// viewer model, which shows other computers, the update gate, and the three
// windows: the main window, the viewer window and the menu-bar item. Built
// once, after the Qt application, for the life of the process; it opens the
// main window as it starts. Main thread only.
class RemoteApp final : public WindowActions {
 public:
  // The application's identifier (desktop entry, link scheme, keychain).
  static constexpr std::string_view bundleIdentifier = "com.velmoria.remote";
  // The main window's title, the same in every language.
  static constexpr const char* mainWindowTitle = "Velmoria Remote";
  // The program's name as its user sees it: the title of its windows that
  // have none of their own.
  static constexpr const char* displayName = "Velmoria Remote";

  // Builds everything over the real services of this session, in order: the
  // menu-bar wish, the defaults, the host's pair store, the host model, this
  // computer's identity, the viewer model, the launch line, the update gate;
  // then the windows.
  static std::unique_ptr<RemoteApp> create();
  ~RemoteApp() override;
  RemoteApp(const RemoteApp&) = delete;
  RemoteApp& operator=(const RemoteApp&) = delete;

  // The host's store of paired devices: their secrets in the keyring under
  // "<identifier>.pair", the removed-pairs list in the application's folder;
  // its keychain calls report the keyring's questions to `queue`.
  static MacPairStore makeHostPairStore(const PairKeychainQueue& queue);

  // What another start asked for: a link goes to the viewer window (opened
  // for it), anything else brings up the main window.
  void handle(const SingleInstance::Request& request);

  // No viewer is connected to this computer and the viewer window has no
  // route.
  bool canQuitForUpdate() const;

  void open(std::string_view id) override;
  void dismiss(std::string_view id) override;

  const std::shared_ptr<HostModel>& host() const { return host_; }
  const std::shared_ptr<MacViewer>& viewer() const { return viewer_; }

 private:
  RemoteApp();
  void buildWindows();
  // The main window is made afresh each time it opens.
  QWidget* makeMainWindow();
  void updateFocusedScreen();
  // The tray item shown or not: whether the last window's close ends the
  // program, and the main window up when the tray item went.
  void followPresence();
  // Whether a close of the main window is turned into minimising it.
  bool keepsMainWindowOnClose() const;
  MirrorDisplay::Parameters displayParameters() const;
  // The Help menu's documents, opened by the desktop; its answer is waited
  // for on desktop_ and handed to the main thread.
  RemoteCommands::Documents documents() const;

  std::shared_ptr<QtMainQueue> main_;
  std::shared_ptr<platform::MainTimers> timers_;
  std::shared_ptr<platform::Defaults> defaults_;
  // Where both pair stores' keychain work runs, off the main thread.
  std::shared_ptr<PairKeychainQueue> keychain_;
  std::shared_ptr<platform::AvahiLoop> discovery_;
  std::shared_ptr<platform::SleepNotices> sleepNotices_;
  // Where the desktop's answers (the opener's end) are waited for.
  std::shared_ptr<platform::DispatchQueue> desktop_;
  std::shared_ptr<HostServices> hostServices_;
  std::shared_ptr<MirrorHostController> controller_;
  std::shared_ptr<HostModel> host_;
  std::shared_ptr<MacViewer> viewer_;
  std::shared_ptr<DirectUpdates> updates_;
  QPointer<QWidget> mainWindow_;
  QPointer<ViewerWindow> viewerWindow_;
  QPointer<screen::MacCommands> macCommands_;
  QPointer<HostMenu> menu_;
  QPointer<MenuBarItem> menuBarItem_;
  QPointer<TrayAvailability> tray_;
  // The application is quitting: its windows close for good.
  bool quitting_ = false;
};

}  // namespace velmoria
