/*
 * Tests the list of paired Macs held in memory above the pair store, along with the identity and
 * port it keeps in the defaults. Calls are made on the test's thread, the keychain work runs on a
 * separate queue, and the outcome comes back through the main loop. Callbacks, record changes and
 * announcements therefore arrive only once that loop runs. The fixture's helpers wait for each
 * operation, while the tests on ordering and lifetime call the list directly and settle the queue
 * once. Keychain, defaults and removed list are shared by all lists of a test, so building a
 * second list plays a restart.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/tests/support/FakePairKeychain.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaMirrorHost/Pairs/MacPairs.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using platform::DefaultsValue;
using testing::FakePairKeychain;
using testing::KeychainQueueForTests;
using testsupport::sequence;

// Everything but the kind and form follows from the first byte: 1 gives the id bytes 01 to 10, the
// key bytes 41 to 60 and the name "Mini 1". Tests that set an equal form or name rely on these
// values.
MirrorPairedDevice deviceOf(std::uint8_t first) {
  return MirrorPairedDevice{.id = sequence(first, 16),
                            .key = testsupport::secret(sequence(static_cast<std::uint8_t>(first + 0x40), 32)),
                            .kind = MirrorDeviceKind::mac,
                            .form = MirrorMacForm::mini,
                            .name = "Mini " + std::to_string(first)};
}

class MacPairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmoria-macpairs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Set before a list is made and cleared again in TearDown, so no later test meets this loop.
    platform::MainQueue::setCurrent(mainLoop_);
    defaults_ = std::make_shared<platform::Defaults>(root_ / "defaults.json");
  }
  void TearDown() override {
    platform::MainQueue::setCurrent(nullptr);
    fs::remove_all(root_);
  }

  // The counters add up over every list a test makes, since each one is subscribed here.
  std::shared_ptr<MacPairs> make(std::vector<MacPairRecord> records = {}) {
    auto pairs = MacPairs::create(MacPairStore(keychain_, root_ / MacPairStore::removedFileName),
                                  keychainQueue_.queue(), defaults_, "remote.", std::move(records),
                                  [this] { return clock_ += 100; });
    heard_.push_back(pairs->onRecordsChange.subscribe([this] { ++recordChanges_; }));
    heard_.push_back(pairs->onLoadedChange.subscribe([this] { ++loadedChanges_; }));
    return pairs;
  }

  // The operations, each run to its completion on the main loop.
  bool load(MacPairs& pairs) {
    // An await that yields no value counts as false, so a missing answer fails a test that expects
    // success.
    return keychainQueue_.await<bool>([&](MacPairs::Done done) { pairs.load(std::move(done)); })
        .value_or(false);
  }
  bool add(MacPairs& pairs, const MirrorPairedDevice& device, std::optional<std::string> owner) {
    return keychainQueue_.await<bool>([&](MacPairs::Done done) { pairs.add(device, owner, std::move(done)); })
        .value_or(false);
  }
  bool setForm(MacPairs& pairs, MirrorMacForm form, const Bytes& id) {
    return keychainQueue_.await<bool>([&](MacPairs::Done done) { pairs.setForm(form, id, std::move(done)); })
        .value_or(false);
  }
  bool setName(MacPairs& pairs, const std::string& name, const Bytes& id) {
    return keychainQueue_.await<bool>([&](MacPairs::Done done) { pairs.setName(name, id, std::move(done)); })
        .value_or(false);
  }
  // Removing takes no callback, so the helper waits until the queue has settled. A failed
  // ASSERT_TRUE leaves only this helper, and the calling test goes on.
  void remove(MacPairs& pairs, const Bytes& id) {
    pairs.remove(id);
    ASSERT_TRUE(keychainQueue_.settle());
  }

  fs::path root_;
  std::shared_ptr<platform::TestMainLoop> mainLoop_ = std::make_shared<platform::TestMainLoop>();
  std::shared_ptr<platform::Defaults> defaults_;
  std::shared_ptr<FakePairKeychain> keychain_ = std::make_shared<FakePairKeychain>();
  // Built from mainLoop_, which therefore has to be declared above it.
  KeychainQueueForTests keychainQueue_{mainLoop_};
  MacPairRecord::Date clock_ = 0;
  int recordChanges_ = 0;
  int loadedChanges_ = 0;
  // Declared last and so released first, before the counters its callbacks write to. The
  // subscriptions outlive the lists, which belong to the test bodies.
  std::vector<ObservationSubscription> heard_;
};

TEST_F(MacPairsTest, TheIdentityIsMadeOnceAndReplacedOnlyWhenItsLengthIsWrong) {
  auto pairs = make();
  EXPECT_EQ(pairs->macIDKey(), "remote.macID");
  const Bytes first = pairs->macID();
  ASSERT_EQ(first.size(), 16u);
  // A new identity holds no zero byte. Plain random bytes would fail this in about one run in
  // sixteen, so the generator has to rule zeros out.
  EXPECT_EQ(std::count(first.begin(), first.end(), 0), 0);
  EXPECT_EQ(defaults_->bytesValue("remote.macID"), first);
  EXPECT_EQ(pairs->macID(), first);
  // A second list finds the stored identity in the defaults instead of making its own.
  EXPECT_EQ(make()->macID(), first);

  // Fifteen and seventeen bytes, a text of 32 digits and a number: each is replaced, because only
  // a byte value of exactly 16 bytes counts as an identity.
  const std::vector<DefaultsValue> wrong = {Bytes(15, 7), Bytes(17, 7), "0102030405060708090a0b0c0d0e0f10",
                                            16};
  for (const DefaultsValue& stored : wrong) {
    defaults_->set("remote.macID", stored);
    // The value was changed behind the same list, so macID() has to look at the defaults on each
    // call and not at a remembered copy.
    const Bytes fresh = pairs->macID();
    EXPECT_EQ(fresh.size(), 16u);
    EXPECT_EQ(defaults_->bytesValue("remote.macID"), fresh);
  }
  const Bytes kept = sequence(0, 16);  // a stored identity of the right length stays, zero byte or not
  defaults_->set("remote.macID", kept);
  EXPECT_EQ(pairs->macID(), kept);
}

TEST_F(MacPairsTest, ThePortIsClampedToSixteenBits) {
  auto pairs = make();
  EXPECT_EQ(pairs->pairPortKey(), "remote.pairPort");
  EXPECT_EQ(pairs->pairPort(), 0) << "none stored";
  // Whole numbers are clamped at both ends, so 70000 gives 65535 and -1 gives 0. Values of another
  // type read as none stored, even 80.0.
  const std::vector<std::pair<DefaultsValue, std::uint16_t>> cases = {{70000, 65535}, {-1, 0},   {5353, 5353},
                                                                      {65535, 65535}, {"80", 0}, {80.0, 0}};
  for (const auto& [stored, port] : cases) {
    defaults_->set("remote.pairPort", stored);
    EXPECT_EQ(pairs->pairPort(), port);
  }
  pairs->setPairPort(0);
  // Zero is stored as a number; it doesn't remove the entry.
  EXPECT_EQ(defaults_->value("remote.pairPort"), DefaultsValue(0));
  pairs->setPairPort(49152);
  EXPECT_EQ(make()->pairPort(), 49152);
}

TEST_F(MacPairsTest, LoadsOnceAndKeepsItsListAfterwards) {
  keychain_->save(bytesOf(MacPairRecord::make(sequence(1, 16), testsupport::secret(sequence(2, 32)),
                                              MirrorDeviceKind::mac, 5, std::nullopt)
                              .jsonText()),
                  hexString(sequence(1, 16)));
  auto pairs = make();
  EXPECT_FALSE(pairs->isLoaded());
  EXPECT_TRUE(load(*pairs));
  EXPECT_TRUE(pairs->isLoaded());
  ASSERT_EQ(pairs->records().size(), 1u);
  EXPECT_EQ(recordChanges_, 1);
  EXPECT_EQ(loadedChanges_, 1);

  // With the keychain emptied, a second read would lose the record. The load must answer true from
  // memory, leaving the count of reads at 1.
  keychain_->items.clear();
  EXPECT_TRUE(load(*pairs));
  EXPECT_EQ(keychain_->loads, 1);
  EXPECT_EQ(pairs->records().size(), 1u);
  EXPECT_EQ(loadedChanges_, 1);
}

TEST_F(MacPairsTest, AFailedLoadLeavesTheListUnloadedForALaterTry) {
  const MacPairRecord given = MacPairRecord::make(sequence(9, 16), testsupport::secret(sequence(9, 32)),
                                                  MirrorDeviceKind::mac, 1, {});
  // The records handed over are only a start: they survive the failed read, but the first good one
  // replaces them, here with an empty list.
  auto pairs = make({given});
  keychain_->failLoads = true;
  EXPECT_FALSE(load(*pairs));
  EXPECT_FALSE(pairs->isLoaded());
  EXPECT_EQ(pairs->records(), std::vector<MacPairRecord>{given});
  EXPECT_EQ(recordChanges_ + loadedChanges_, 0);

  keychain_->failLoads = false;
  EXPECT_TRUE(load(*pairs));
  EXPECT_TRUE(pairs->records().empty());
}

TEST_F(MacPairsTest, AddingStoresFirstAndAnIdAddedAgainMovesToTheEnd) {
  auto pairs = make();
  ASSERT_TRUE(add(*pairs, deviceOf(1), std::nullopt));
  ASSERT_TRUE(add(*pairs, deviceOf(2), std::string("Bo")));
  // The first reading of the fixture's clock, taken when the record was added.
  EXPECT_EQ(pairs->records()[0].added, 100);
  EXPECT_EQ(pairs->records()[1].owner, "Bo");
  EXPECT_EQ(pairs->records()[1].device(), deviceOf(2));
  EXPECT_TRUE(keychain_->data(hexString(deviceOf(2).id)).has_value());

  // The same id with another key. The old record is replaced, not kept beside it, and takes the
  // new date 300, so the list stays in order of date.
  MirrorPairedDevice again = deviceOf(1);
  again.key = testsupport::secret(sequence(0x99, 32));
  ASSERT_TRUE(add(*pairs, again, std::nullopt));
  ASSERT_EQ(pairs->records().size(), 2u);
  EXPECT_EQ(pairs->records()[0].id, deviceOf(2).id);
  EXPECT_EQ(pairs->records()[1].device(), again);
  EXPECT_EQ(pairs->records()[1].added, 300);
  EXPECT_EQ(recordChanges_, 3);

  keychain_->refuseSaves = true;
  // The keychain is written before the list changes, so a refused save leaves both the records and
  // the count of changes alone.
  EXPECT_FALSE(add(*pairs, deviceOf(3), std::nullopt));
  EXPECT_EQ(pairs->records().size(), 2u);
  EXPECT_EQ(recordChanges_, 3);
}

TEST_F(MacPairsTest, FormAndNameChangeInPlaceAndOnlyWhenDifferent) {
  auto pairs = make();
  add(*pairs, deviceOf(1), std::nullopt);
  add(*pairs, deviceOf(2), std::nullopt);
  // Taken after both adds, so the checks below see only what the setters cause.
  const int saves = keychain_->saves;
  const int changes = recordChanges_;
  const Bytes id = deviceOf(1).id;

  // deviceOf(1) already has this form and, below, this name. The answer is still true: having
  // nothing to do counts as success.
  EXPECT_TRUE(setForm(*pairs, MirrorMacForm::mini, id));
  EXPECT_TRUE(setName(*pairs, "Mini 1", id));
  EXPECT_EQ(keychain_->saves, saves) << "equal values write nothing";
  EXPECT_EQ(recordChanges_, changes);

  EXPECT_TRUE(setForm(*pairs, MirrorMacForm::pro, id));
  EXPECT_TRUE(setName(*pairs, "Studio", id));
  EXPECT_EQ(pairs->records()[0].form, MirrorMacForm::pro);
  EXPECT_EQ(pairs->records()[0].name, "Studio");
  EXPECT_EQ(pairs->records()[0].added, 100) << "the date and the place stay";
  // Reads the item back past the list, to show that both changes reached the keychain and not just
  // the memory.
  const Bytes stored = keychain_->data(hexString(id)).value();
  EXPECT_EQ(MacPairRecord::fromJson(std::string(stored.begin(), stored.end())), pairs->records()[0]);

  // An unknown id answers false although the keychain would accept a save.
  EXPECT_FALSE(setName(*pairs, "Nobody", deviceOf(7).id));
  keychain_->refuseSaves = true;
  EXPECT_FALSE(setForm(*pairs, MirrorMacForm::laptop, id));
  EXPECT_EQ(pairs->records()[0].form, MirrorMacForm::pro);
}

TEST_F(MacPairsTest, RemovingAlwaysDropsTheRecordAndHidesWhatTheKeychainKept) {
  auto pairs = make();
  add(*pairs, deviceOf(1), std::nullopt);
  add(*pairs, deviceOf(2), std::nullopt);
  keychain_->refuseDeletes = true;
  // The deletion is refused, so the item stays in the keychain while the record leaves the list at
  // once.
  remove(*pairs, deviceOf(1).id);
  ASSERT_EQ(pairs->records().size(), 1u);
  EXPECT_EQ(pairs->records()[0].id, deviceOf(2).id);

  keychain_->refuseDeletes = false;
  const int changes = recordChanges_;
  // An item without a record in the list; its content doesn't matter, as removal goes by the
  // account name.
  keychain_->save(bytesOf("{}"), hexString(deviceOf(5).id));
  remove(*pairs, deviceOf(5).id);  // not listed: its item goes, the list stays
  EXPECT_FALSE(keychain_->data(hexString(deviceOf(5).id)).has_value());
  EXPECT_EQ(recordChanges_, changes);

  // A restart must not bring back the pair whose deletion was refused: the new list leaves it out,
  // and by the end of the load its item is gone.
  auto reloaded = make();
  ASSERT_TRUE(load(*reloaded));
  ASSERT_EQ(reloaded->records().size(), 1u);
  EXPECT_EQ(reloaded->records()[0].id, deviceOf(2).id);
  EXPECT_FALSE(keychain_->data(hexString(deviceOf(1).id)).has_value());
}

TEST_F(MacPairsTest, EveryListenerHearsUntilItLetsGoEvenFromWithinAnAnnouncement) {
  auto pairs = make();
  std::vector<std::string> heard;
  // Declared before the callbacks because these reach the variables by reference.
  ObservationSubscription first, second, third;
  // The first hears once and lets itself go; the second lets the third go
  // before the third's turn in the same announcement.
  first = pairs->onRecordsChange.subscribe([&] {
    heard.push_back("first");
    // Releases the subscription while its own callback is running, so the announcement has to cope
    // with listeners that go in the middle of it.
    first = {};
  });
  second = pairs->onRecordsChange.subscribe([&] {
    heard.push_back("second");
    third.cancel();
  });
  third = pairs->onRecordsChange.subscribe([&] { heard.push_back("third"); });

  ASSERT_TRUE(add(*pairs, deviceOf(1), std::nullopt));
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  second = {};
  ASSERT_TRUE(add(*pairs, deviceOf(2), std::nullopt));
  EXPECT_EQ(heard.size(), 2u) << "released subscriptions hear nothing";
  EXPECT_EQ(recordChanges_, 2) << "the fixture's listener heard both";

  // A subscription may outlive the list it listened to.
  ObservationSubscription outliving = pairs->onLoadedChange.subscribe([] {});
  pairs.reset();
  outliving = {};
}

// Operations asked for one after another, without waiting, run in that
// order and each starts from what the one before left: nothing is lost, and
// the keychain is only ever called off the main thread.
TEST_F(MacPairsTest, OperationsAskedForAtOnceKeepTheirOrderOffTheMainThread) {
  auto pairs = make();
  std::vector<std::string> told;
  const auto note = [&](const std::string& what) {
    // The text is captured by copy because the argument is gone by the time the callback runs;
    // told lives as long as the test.
    return [&told, what](bool ok) { told.push_back(what + (ok ? "" : " failed")); };
  };
  const Bytes id = deviceOf(1).id;
  pairs->load(note("load"));
  pairs->add(deviceOf(1), std::nullopt, note("add"));
  pairs->setForm(MirrorMacForm::studio, id, note("form"));
  pairs->setName("Studio", id, note("name"));
  pairs->add(deviceOf(2), std::nullopt, note("add 2"));
  // Has no callback and so leaves no entry in told. Were it to overtake the add before it, the
  // second pair would remain in the list and the keychain.
  pairs->remove(deviceOf(2).id);
  // The keychain queue may already be at work, but answers are delivered only by the main loop,
  // which first runs in settle().
  EXPECT_TRUE(told.empty()) << "nothing finishes before the main loop runs";
  ASSERT_TRUE(keychainQueue_.settle());

  EXPECT_EQ(told, (std::vector<std::string>{"load", "add", "form", "name", "add 2"}));
  ASSERT_EQ(pairs->records().size(), 1u);
  EXPECT_EQ(pairs->records()[0].form, MirrorMacForm::studio);
  EXPECT_EQ(pairs->records()[0].name, "Studio");
  const Bytes stored = keychain_->data(hexString(id)).value();
  EXPECT_EQ(MacPairRecord::fromJson(std::string(stored.begin(), stored.end())), pairs->records()[0])
      << "the name's save carries the form saved before it";
  EXPECT_FALSE(keychain_->data(hexString(deviceOf(2).id)).has_value());
  EXPECT_NE(keychain_->calledOn, std::this_thread::get_id());
}

TEST_F(MacPairsTest, ReadsAskedForWhileOneIsUnderWayShareItsOutcome) {
  keychain_->failLoads = true;
  auto pairs = make();
  std::vector<bool> told;
  // The main loop hasn't run between the calls, so the first load is still open and the other two
  // join it. All three hear its failure.
  for (int i = 0; i < 3; ++i) pairs->load([&](bool loaded) { told.push_back(loaded); });
  ASSERT_TRUE(keychainQueue_.settle());
  EXPECT_EQ(told, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(keychain_->loads, 1) << "a locked keyring is asked once, not once per caller";
}

TEST_F(MacPairsTest, AKeychainThatStoodInTheWaySaysWhyUntilItServesAgain) {
  using platform::KeychainStatus;
  auto pairs = make();
  int problems = 0;
  heard_.push_back(pairs->onProblemChange.subscribe([&] { ++problems; }));

  keychain_->failLoads = true;
  keychain_->failure = KeychainStatus::unavailable;
  EXPECT_FALSE(load(*pairs));
  EXPECT_EQ(pairs->loadProblem(), KeychainStatus::unavailable);
  keychain_->failure = KeychainStatus::locked;
  EXPECT_FALSE(load(*pairs));
  EXPECT_EQ(pairs->loadProblem(), KeychainStatus::locked);
  keychain_->failLoads = false;
  EXPECT_TRUE(load(*pairs));
  EXPECT_FALSE(pairs->loadProblem().has_value());
  // One announcement for each change of the answer: unavailable, then locked, then none.
  EXPECT_EQ(problems, 3);

  keychain_->refuseSaves = true;
  EXPECT_FALSE(add(*pairs, deviceOf(1), std::nullopt));
  // The fake still carries the status set above, now as the reason for the refused save.
  EXPECT_EQ(pairs->saveProblem(), KeychainStatus::locked);
  EXPECT_TRUE(pairs->records().empty());
  keychain_->refuseSaves = false;
  EXPECT_TRUE(add(*pairs, deviceOf(1), std::nullopt));
  EXPECT_FALSE(pairs->saveProblem().has_value());
  // Two more than before: the refused save set a problem and the next good save cleared it.
  EXPECT_EQ(problems, 5);
}

// The list may go while the keychain works for it: nothing is told then,
// and nothing reaches the list.
TEST_F(MacPairsTest, AListThatGoesMeanwhileHearsNothingMore) {
  auto pairs = make();
  bool told = false;
  pairs->add(deviceOf(1), std::nullopt, [&](bool) { told = true; });
  // The work already handed over may still run, so its answer must find the list gone instead of
  // keeping it alive or calling back.
  pairs.reset();
  ASSERT_TRUE(keychainQueue_.settle());
  EXPECT_FALSE(told);
}

}  // namespace
}  // namespace velmoria
