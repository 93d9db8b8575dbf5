#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"
#include "VelmoriaRemote/Main/HostSection.h"
#include "VelmoriaRemote/Main/HostView.h"
#include "VelmoriaRemote/Main/MainWindow.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaRemote/tests/main-x11/support/FakeOtherMacs.h"
#include "VelmoriaRemote/tests/main-x11/support/RecordingWindowActions.h"
#include "VelmoriaRemote/tests/support/HostModelRig.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Glass/RowActionButton.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria::testing {

// The main window over a host model on a scripted controller and a fake
// viewer model. The input trust's periodic reads wait in `trustReads` until
// the test runs them.
class MainWindowRig {
 public:
  using StartError = HostModelController::StartError;

  ~MainWindowRig() {
    window.reset();
    // The sheets and rows go with deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A paired device in the keychain, as paired at an earlier launch.
  MacPairRecord storeDevice(std::uint8_t seed, MirrorDeviceKind kind, std::optional<MirrorMacForm> form,
                            std::optional<std::string> name) {
    MacPairRecord record = MacPairRecord::make(testsupport::sequence(seed, 16),
                                               testsupport::secret(testsupport::sequence(seed + 0x40, 32)),
                                               kind, seed, std::nullopt);
    record.form = form;
    record.name = std::move(name);
    EXPECT_TRUE(host.store().save(record));
    return record;
  }

  std::shared_ptr<HostModel> makeModel(bool on) {
    if (on) host.defaults->set(HostModel::enabledKey, true);
    HostModel::Services services = host.services();
    services.trustScheduling.offMain = [reads = trustReads](std::chrono::nanoseconds,
                                                            std::function<void()> work) {
      reads->push_back(std::move(work));
    };
    model = HostModel::create(host.defaults, host.store(), std::move(services));
    EXPECT_TRUE(host.keychainQueue.settle());
    return model;
  }

  // The window made and shown over `model`.
  MainWindow& open() {
    window = std::make_unique<MainWindow>(model, others, windows, nullptr);
    uitest::showAndWait(window.get());
    return *window;
  }

  HostView& view() const { return *window->hostView(); }
  HostSection& section() const { return *view().hostSection(); }

  // Runs the trust reads asked for so far.
  void readTrust() {
    auto reads = std::move(*trustReads);
    trustReads->clear();
    for (auto& read : reads) read();
  }

  // The add-device flow up to its invitation being opened, then answered.
  void beginAdding() {
    model->addDevice();
    ASSERT_EQ(model->phase(), HostModel::Phase::opening());
  }
  void showInvitation(const std::string& link = "invitation") {
    host.main->runUntilIdle();
    host.controller->waiting = true;
    MirrorSessionValues values = MirrorSessionValues::make(5000, {"127.0.0.1"}, std::string("Desk"));
    values.mac = testsupport::sequence(0x70, 16);
    host.controller->answer(Result<MirrorSessionValues, StartError>::success(values));
    ASSERT_TRUE(model->phase().isWaiting()) << model->phase().describe() << " " << link;
  }
  void refuseInvitation(StartError::Kind kind) {
    host.main->runUntilIdle();
    host.controller->answer(Result<MirrorSessionValues, StartError>::failure(StartError::of(kind)));
  }
  // A viewer comes in through the open invitation: the model is ready again.
  void viewerArrives(std::optional<Bytes> pair = std::nullopt) {
    host.controller->waiting = false;
    host.controller->published.push_back({.id = static_cast<int>(host.controller->published.size()) + 1,
                                          .requestID = std::string(HostModel::addDeviceRequest),
                                          .pair = std::move(pair),
                                          .controls = false,
                                          .allowsInput = true});
    host.controller->publish();
  }

  HostModelRig host;
  std::shared_ptr<std::vector<std::function<void()>>> trustReads =
      std::make_shared<std::vector<std::function<void()>>>();
  std::shared_ptr<FakeOtherMacs> others = std::make_shared<FakeOtherMacs>();
  RecordingWindowActions windows{others->calls};
  std::shared_ptr<HostModel> model;
  std::unique_ptr<MainWindow> window;
};

inline QString text(const char* key) {
  return remoteTexts().text(key);
}

// The row's action button with the text of `key`: its trailing content, or a
// button inside it; null when there is none.
inline ui::RowActionButton* buttonLabelled(const ui::MacFormRow& row, const char* key) {
  if (!row.trailing()) return nullptr;
  if (auto* button = qobject_cast<ui::RowActionButton*>(row.trailing()))
    return button->label() == text(key) ? button : nullptr;
  for (auto* button : row.trailing()->findChildren<ui::RowActionButton*>())
    if (button->label() == text(key)) return button;
  return nullptr;
}

// The titles of the rows `section` shows, in order.
inline std::vector<QString> shownTitles(const ui::MacFormSection& section) {
  std::vector<QString> titles;
  for (QWidget* row : section.card()->shownRows())
    if (auto* formRow = qobject_cast<ui::MacFormRow*>(row)) titles.push_back(formRow->title());
  return titles;
}

// A saved computer of the viewer.
inline MirrorDevicePair savedMac(std::uint8_t seed, const std::string& name,
                                 std::optional<MirrorMacForm> form) {
  MirrorDevicePair pair = MirrorDevicePair::make(
      testsupport::sequence(seed, 16), testsupport::secret(testsupport::sequence(seed, 32)),
      testsupport::sequence(seed + 0x20, 16), {.port = 0, .addresses = {}, .name = name});
  pair.form = form;
  return pair;
}

}  // namespace velmoria::testing
