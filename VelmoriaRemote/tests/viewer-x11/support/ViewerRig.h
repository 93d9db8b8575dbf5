#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include "VelmoriaMirror/tests/support/FakePairKeychain.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaRemote/QtMainQueue.h"
#include "VelmoriaRemote/Viewer/MacViewer.h"
#include "VelmoriaRemote/WindowActions.h"
#include "VelmoriaRemote/tests/viewer/support/ViewerTestValues.h"

namespace velmoria::viewerwintest {

// A saved computer that only loopback answers for (nothing listens at the
// port, so dialling it fails at once).
inline MirrorDevicePair unreachablePair(std::uint8_t seed, std::string name) {
  MirrorDevicePair pair = viewermodeltest::savedPair(seed, name);
  pair.addresses = {.port = 1, .addresses = {"127.0.0.1"}, .name = std::move(name)};
  return pair;
}

// The keychain of the tests: in memory, telling the test of each deletion
// before it happens, on the keychain queue.
class WatchedKeychain final : public PairKeychainStorage {
 public:
  std::vector<Item> loadAll() const override { return inner.loadAll(); }
  bool save(ByteView data, const std::string& account) override { return inner.save(data, account); }
  bool deleteAccount(const std::string& account) override {
    if (onDelete) onDelete(account);
    return inner.deleteAccount(account);
  }
  std::optional<platform::KeychainStatus> whyUnusable() const override { return inner.whyUnusable(); }

  testing::FakePairKeychain inner;
  std::function<void(const std::string& account)> onDelete;
};

// The window actions the shell performs, written down ("open main",
// "dismiss viewer"); dismissing the viewer window closes it, as the shell's
// does.
class RecordingWindows final : public WindowActions {
 public:
  void open(std::string_view id) override { calls.push_back("open " + std::string(id)); }
  void dismiss(std::string_view id) override {
    calls.push_back("dismiss " + std::string(id));
    if (id == viewerWindow && viewer != nullptr) viewer->close();
  }

  std::vector<std::string> calls;
  QWidget* viewer = nullptr;
};

// The viewer model on an in-memory keychain and defaults in a folder of the
// test's own, Qt's loop as the main queue, and what every display controller
// is made with: main-thread timers the test fires, remembered addresses only.
struct ViewerRig {
  ViewerRig() {
    char pattern[] = "/tmp/velmoria-viewerwin-XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no temporary folder";
    root = pattern;
    platform::MainQueue::setCurrent(main);
    defaults = std::make_shared<platform::Defaults>(root / "defaults.json");
    keychainQueue = PairKeychainQueue::create(main);
    viewer = std::make_shared<MacViewer>(testsupport::sequence(0x10, 16), keychain, keychainQueue, defaults);
    EXPECT_TRUE(settle());
    display.timers = timers;
    display.mainQueue = main;
  }
  ~ViewerRig() {
    viewer.reset();
    keychainQueue.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::MainQueue::setCurrent(nullptr);
    std::filesystem::remove_all(root);
  }
  ViewerRig(const ViewerRig&) = delete;
  ViewerRig& operator=(const ViewerRig&) = delete;

  // Runs Qt's loop until what was asked of the store has been done.
  bool settle() {
    const auto reached = std::make_shared<bool>(false);
    keychainQueue->perform([reached]() -> PairKeychainQueue::Work {
      *reached = true;
      return nullptr;
    });
    return QTest::qWaitFor([&] { return *reached; }, 10000);
  }
  // Saves a computer as a finished pairing would, and waits for it.
  bool save(const MirrorDevicePair& pair) {
    viewer->store()->save(pair);
    if (!settle()) return false;
    const auto& macs = viewer->macs();
    return std::find(macs.begin(), macs.end(), pair) != macs.end();
  }

  std::filesystem::path root;
  std::shared_ptr<QtMainQueue> main = std::make_shared<QtMainQueue>();
  std::shared_ptr<platform::ManualMainTimers> timers = std::make_shared<platform::ManualMainTimers>();
  std::shared_ptr<WatchedKeychain> keychain = std::make_shared<WatchedKeychain>();
  std::shared_ptr<PairKeychainQueue> keychainQueue;
  std::shared_ptr<platform::Defaults> defaults;
  std::shared_ptr<MacViewer> viewer;
  MirrorDisplay::Parameters display;
};

}  // namespace velmoria::viewerwintest
