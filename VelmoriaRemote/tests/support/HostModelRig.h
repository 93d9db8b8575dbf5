#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "VelmoriaMirror/tests/support/FakePairKeychain.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/tests/support/FakeHostController.h"

namespace velmoria::testing {

// Everything a host model stands on, as stand-ins the test drives: the main
// loop, defaults and removed-pairs file in a folder of the test's own, an
// in-memory keychain with its keychain queue, a scripted controller,
// permission answers the test sets, manual timers for the guide, and power
// buses nobody listens on (so keep-awake holds nothing unless a test gives
// it a fake logind).
class HostModelRig {
 public:
  HostModelRig() {
    char pattern[] = "/tmp/velmoria-hostmodel-XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no temporary folder";
    root = pattern;
    platform::MainQueue::setCurrent(main);
    defaults = std::make_shared<platform::Defaults>(root / "defaults.json");
    const std::string dead = "unix:path=" + (root / "no-bus").string();
    power.buses = {.system = dead, .session = dead};
  }
  ~HostModelRig() {
    // Tasks and unanswered starts hold the model; the real controller answers
    // every start, and Qt's loop runs every task. The keychain queue's work
    // (writing the removed-pairs file among it) ends before its folder goes.
    EXPECT_TRUE(keychainQueue.settle());
    main->runUntilIdle();
    controller->starts.clear();
    platform::MainQueue::setCurrent(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  HostModelRig(const HostModelRig&) = delete;
  HostModelRig& operator=(const HostModelRig&) = delete;

  MacPairStore store() const { return MacPairStore(keychain, root / MacPairStore::removedFileName); }

  // A record in the keychain, as a device paired at an earlier launch.
  MacPairRecord storeRecord(std::uint8_t seed, std::optional<std::string> name = std::nullopt) {
    MacPairRecord record = MacPairRecord::make(testsupport::sequence(seed, 16),
                                               testsupport::secret(testsupport::sequence(seed + 0x40, 32)),
                                               MirrorDeviceKind::mac, seed, std::nullopt);
    record.name = std::move(name);
    EXPECT_TRUE(store().save(record));
    return record;
  }

  HostModel::Services services() {
    HostModel::Services services;
    services.controller = controller;
    services.main = main;
    services.keychain = keychainQueue.queue();
    MirrorPermissions::Checks checks{.inputPosting = [input = input] { return *input; },
                                     .screenCapture = [screen = screen] { return *screen; },
                                     .inputPostingOffered = [offered = inputOffered] { return *offered; }};
    // A desktop that asks its user (a Wayland portal): the question waits
    // in `questions` until the test answers it.
    if (asksDesktop) {
      checks.requestScreenCapture = [questions = questions](std::function<void()> answered) {
        questions->push_back(std::move(answered));
      };
    }
    services.permissions = MirrorPermissions(std::move(checks));
    services.trustScheduling = {
        .offMain = [reads = trustReads](std::chrono::nanoseconds, const std::function<void()>&) { ++*reads; },
        .onMain = [](const std::function<void()>& work) { work(); }};
    services.hostName = "Desk";
    services.power = power;
    services.guide = {.timers = timers, .overrides = {}};
    return services;
  }

  // A model as the application makes one, once the paired devices are read
  // (or could not be).
  std::shared_ptr<HostModel> make() {
    auto model = HostModel::create(defaults, store(), services());
    EXPECT_TRUE(keychainQueue.settle());
    return model;
  }

  std::filesystem::path root;
  std::shared_ptr<platform::TestMainLoop> main = std::make_shared<platform::TestMainLoop>();
  KeychainQueueForTests keychainQueue{main};
  std::shared_ptr<platform::Defaults> defaults;
  std::shared_ptr<FakePairKeychain> keychain = std::make_shared<FakePairKeychain>();
  std::shared_ptr<FakeHostController> controller = std::make_shared<FakeHostController>();
  std::shared_ptr<bool> screen = std::make_shared<bool>(true);
  std::shared_ptr<bool> input = std::make_shared<bool>(true);
  std::shared_ptr<bool> inputOffered = std::make_shared<bool>(true);
  bool asksDesktop = false;
  std::shared_ptr<std::vector<std::function<void()>>> questions =
      std::make_shared<std::vector<std::function<void()>>>();
  std::shared_ptr<int> trustReads = std::make_shared<int>(0);
  std::shared_ptr<platform::ManualMainTimers> timers = std::make_shared<platform::ManualMainTimers>();
  platform::PowerAssertion::Options power;
};

}  // namespace velmoria::testing
