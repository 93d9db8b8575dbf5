/*
 * Checks how MacStore keeps paired Macs in a keychain and its settings in a defaults file, and
 * when it announces a change. The fixture owns one fake keychain, one main loop and one temporary
 * defaults file, which the stores it makes share, so a second make() within a test plays the next
 * start of the application. Work that reaches the keychain is queued: a test awaits the result or
 * calls settle() before it looks, while rememberLast, setDisplayChoice and setQuality are checked
 * right after the call. Failures are switched on in the fake, and outcomes are read from the
 * store, from the raw keychain items and from the raw defaults values.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/tests/support/FakePairKeychain.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaMirrorViewer/Store/MacStore.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/Support/Base64.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestFiles.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using platform::DefaultsValue;
using testing::FakePairKeychain;
using testing::KeychainQueueForTests;
using testsupport::readText;
using testsupport::sequence;

// Derives the whole pair from one byte, so calling it again with the same byte gives the same id
// and key whatever the name. For 0x01 the three sequences start at 0x01, 0x41 and 0x81. Pairs in
// one test need different first bytes, since the id decides which record a save replaces.
MirrorDevicePair pairOf(std::uint8_t first, const std::string& name) {
  return MirrorDevicePair::make(sequence(first, 16),
                                testsupport::secret(sequence(static_cast<std::uint8_t>(first + 0x40), 32)),
                                sequence(static_cast<std::uint8_t>(first + 0x80), 16),
                                MirrorMacAddresses{.port = 4000, .addresses = {"192.0.2.1"}, .name = name});
}

// Copies the names, so the result may outlive the store, as it must where a test passes the list
// of a store made within the same expression.
std::vector<std::string> namesOf(const std::vector<MirrorDevicePair>& pairs) {
  std::vector<std::string> names;
  names.reserve(pairs.size());
  for (const MirrorDevicePair& pair : pairs) names.push_back(pair.addresses.name);
  return names;
}

class MacStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/velmoria-macstore-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The main loop is set before a test can make a store, because results and announcements are
    // delivered through it.
    platform::MainQueue::setCurrent(mainLoop_);
    defaults_ = std::make_shared<platform::Defaults>(defaultsFile());
    // Captures at debug level so that the key search in TearDown also covers the most detailed
    // lines.
    logSink_.emplace([this](platform::LogLevel, std::string_view,
                            std::string_view line) { logged_ += std::string(line) + "\n"; },
                     platform::LogLevel::debug);
  }
  void TearDown() override {
    // The sink's callback appends to logged_ through this, so it is removed before the text is
    // searched.
    logSink_.reset();
    // Neither the log nor the defaults file may ever carry a pair key.
    const std::string defaultsText = readText(defaultsFile());
    // The key depends on the first byte alone, so an empty name rebuilds the key a test used. Only
    // pairs made from these four bytes are searched for; a pair made from another byte has to be
    // added here to be covered.
    for (std::uint8_t first : {0x01, 0x11, 0x21, 0x31}) {
      const MirrorDevicePair pair = pairOf(first, "");
      // A key could leak in either text form, so both hex and Base64 are looked for.
      for (const std::string& form :
           {hexString(pair.key.reveal()), platform::base64Encode(pair.key.reveal())}) {
        EXPECT_EQ(logged_.find(form), std::string::npos);
        EXPECT_EQ(defaultsText.find(form), std::string::npos);
      }
    }
    platform::MainQueue::setCurrent(nullptr);
    fs::remove_all(root_);
  }

  fs::path defaultsFile() const { return root_ / "defaults.json"; }

  // A store as the application makes one, once its first read is over; its
  // announcements are counted from then on.
  std::shared_ptr<MacStore> make() {
    // The flag is shared by the three counters of this one store. It stays false during the first
    // read, so making a second store in a test does not disturb the counts gathered from the
    // first.
    auto counting = std::make_shared<bool>(false);
    const auto counter = [counting](int& count) {
      // The count is held by reference to a fixture member, so a store must not announce anything
      // after the fixture is gone. The flag is held by shared pointer because it has to outlive
      // this function.
      return [&count, counting] { count += *counting ? 1 : 0; };
    };
    auto store = MacStore::create(keychain_, keychainQueue_.queue(), defaults_, "remote.viewer.",
                                  {.onMacsChange = counter(macsChanges_),
                                   .onLastIDChange = counter(lastChanges_),
                                   .onLoadedChange = counter(loadedChanges_)});
    // Creating a store starts its first read by itself; settling here lets that read end, well or
    // badly, before the test sees the store. ASSERT cannot be used in a function that returns a
    // value, hence EXPECT.
    EXPECT_TRUE(keychainQueue_.settle());
    *counting = true;
    return store;
  }

  // The operations, each run to its end on the main loop.
  bool load(MacStore& store) {
    // An await that yields no result counts as a failed load, so a callback that never comes fails
    // the test instead of passing unnoticed.
    return keychainQueue_.await<bool>([&](MacStore::Loaded done) { store.load(std::move(done)); })
        .value_or(false);
  }
  // Unlike the overload above, this one also forgets pairs that do not belong to the owner. An
  // empty optional does not mean "any owner": it makes all pairs go.
  bool load(MacStore& store, const std::optional<std::string>& owner) {
    const bool loaded =
        keychainQueue_.await<bool>([&](MacStore::Loaded done) { store.load(owner, std::move(done)); })
            .value_or(false);
    // Removals the load has queued must be over before a test counts the keychain items.
    EXPECT_TRUE(keychainQueue_.settle());
    return loaded;
  }
  // False stands both for a refused save and for a result that never came. A test that needs the
  // reason awaits the outcome itself.
  bool save(MacStore& store, const MirrorDevicePair& pair) {
    const auto outcome = keychainQueue_.await<PairKeychainOutcome>(
        [&](std::function<void(PairKeychainOutcome)> done) { store.save(pair, std::move(done)); });
    return outcome && outcome->ok();
  }
  bool saveAsLast(MacStore& store, const MirrorDevicePair& pair) {
    const auto outcome = keychainQueue_.await<PairKeychainOutcome>(
        [&](std::function<void(PairKeychainOutcome)> done) { store.saveAsLast(pair, std::move(done)); });
    return outcome && outcome->ok();
  }
  // Runs what was asked of the store to its end.
  void settle() { ASSERT_TRUE(keychainQueue_.settle()); }

  // Goes past the store, to set up what an earlier run would have left. The account is the hex
  // form of the id and the data is the pair's JSON, the same layout the tests expect of the
  // store's own saves.
  void putItem(const MirrorDevicePair& pair) {
    keychain_->save(bytesOf(pair.jsonText()), hexString(pair.id));
  }
  std::optional<DefaultsValue::Array> removedList() const {
    return defaults_->arrayValue("remote.viewer.removedPairs");
  }

  fs::path root_;
  // Declared before keychainQueue_, whose initializer uses it; members are initialized in the
  // order of declaration.
  std::shared_ptr<platform::TestMainLoop> mainLoop_ = std::make_shared<platform::TestMainLoop>();
  std::shared_ptr<platform::Defaults> defaults_;
  std::shared_ptr<FakePairKeychain> keychain_ = std::make_shared<FakePairKeychain>();
  KeychainQueueForTests keychainQueue_{mainLoop_};
  std::string logged_;
  // Declared after logged_ and so destroyed before it, which keeps the callback from writing to a
  // string that no longer exists.
  std::optional<testsupport::ScopedLogSink> logSink_;
  int macsChanges_ = 0;
  int lastChanges_ = 0;
  int loadedChanges_ = 0;
};

TEST_F(MacStoreTest, ANewStoreOverNothingIsLoadedEmptyAndWritesNoSettings) {
  auto store = make();
  EXPECT_EQ(store->lastKey(), "remote.viewer.lastPair");
  EXPECT_EQ(store->displaysKey(), "remote.viewer.displays");
  EXPECT_EQ(store->qualitiesKey(), "remote.viewer.qualities");
  EXPECT_EQ(store->removedKey(), "remote.viewer.removedPairs");
  EXPECT_TRUE(store->loaded());
  EXPECT_TRUE(store->macs().empty());
  EXPECT_FALSE(store->lastID().has_value());
  EXPECT_FALSE(store->lastMac().has_value());
  // Reading absent settings must not create the file; only a real change may write it.
  EXPECT_FALSE(fs::exists(defaultsFile()));

  // The store is already loaded, so this call is answered with success while the read count stays
  // at the one made on creation.
  EXPECT_TRUE(load(*store));
  EXPECT_EQ(keychain_->loads, 1) << "a loaded store reads the keychain only once";
}

TEST_F(MacStoreTest, LoadingLeavesOutRemovedAndUnreadableItemsWithoutTouchingThem) {
  const MirrorDevicePair kept = pairOf(0x01, "Kept");
  const MirrorDevicePair removed = pairOf(0x11, "Removed");
  putItem(kept);
  putItem(removed);
  // Two kinds of unreadable item follow: text that is no JSON at all, and a valid record given the
  // form 9, inserted just behind the opening brace.
  keychain_->save(bytesOf("{not json"), "ffffffffffffffffffffffffffffffff");
  std::string badForm = pairOf(0x21, "Form 9").jsonText();
  badForm.insert(1, "\"form\":9,");
  keychain_->save(bytesOf(badForm), hexString(pairOf(0x21, "").id));
  // A store retries the deletion of removed items when it starts. Refusing it here keeps the item
  // in place, so that four items are still there to count and the id stays on the list.
  keychain_->undeletable.insert(hexString(removed.id));
  defaults_->set("remote.viewer.removedPairs", DefaultsValue::Array{hexString(removed.id)});

  auto store = make();
  EXPECT_EQ(store->macs(), std::vector<MirrorDevicePair>{kept});
  EXPECT_EQ(keychain_->items.size(), 4u) << "unreadable and removed items stay in the keychain";
  EXPECT_EQ(removedList(), DefaultsValue::Array{hexString(removed.id)});
}

TEST_F(MacStoreTest, AFailedLoadIsRetriedByTheNextLoadAndAnnouncedOnlyOnSuccess) {
  putItem(pairOf(0x01, "One"));
  keychain_->failLoads = true;
  auto store = make();
  EXPECT_FALSE(store->loaded());
  EXPECT_TRUE(store->macs().empty());
  EXPECT_FALSE(load(*store));
  // Both counters only grow, so a sum of zero proves that neither announcement was made.
  EXPECT_EQ(loadedChanges_ + macsChanges_, 0);

  keychain_->failLoads = false;
  EXPECT_TRUE(load(*store));
  EXPECT_TRUE(store->loaded());
  EXPECT_EQ(namesOf(store->macs()), std::vector<std::string>{"One"});
  EXPECT_EQ(loadedChanges_, 1);
  EXPECT_EQ(macsChanges_, 1);
  EXPECT_TRUE(load(*store));
  // The three reads are the failed one on creation, the failed retry and the successful one. The
  // last load found the store loaded and read nothing.
  EXPECT_EQ(keychain_->loads, 3);
}

// The worked example: numbers in names order by value, the last used Mac
// comes first, and forgetting it leaves the other where it is.
TEST_F(MacStoreTest, TheLastUsedComesFirstAndTheRestOrderByNameWithNumbersByValue) {
  const MirrorDevicePair ten = pairOf(0x01, "Mac 10");
  const MirrorDevicePair two = pairOf(0x11, "Mac 2");
  auto store = make();
  ASSERT_TRUE(save(*store, ten));
  ASSERT_TRUE(save(*store, two));
  // Compared as plain text "Mac 10" would come first, since "1" sorts before "2"; by value 2 comes
  // before 10.
  EXPECT_EQ(namesOf(store->macs()), (std::vector<std::string>{"Mac 2", "Mac 10"}));

  // The two saves were announced too, so the counts start again from zero here.
  lastChanges_ = macsChanges_ = 0;
  store->rememberLast(ten.id);
  EXPECT_EQ(namesOf(store->macs()), (std::vector<std::string>{"Mac 10", "Mac 2"}));
  EXPECT_EQ(store->lastID(), ten.id);
  EXPECT_EQ(store->lastMac(), ten);
  // The id is stored as bytes, not as the hex text used for keychain accounts and dictionary keys.
  EXPECT_EQ(defaults_->bytesValue("remote.viewer.lastPair"), ten.id);
  EXPECT_EQ(lastChanges_, 1);
  EXPECT_EQ(macsChanges_, 1);

  store->rememberLast(ten.id);
  EXPECT_EQ(lastChanges_, 1) << "the same last pair again is no change";
  EXPECT_EQ(macsChanges_, 2) << "re-sorting in place is always announced";

  EXPECT_EQ(namesOf(make()->macs()), (std::vector<std::string>{"Mac 10", "Mac 2"}))
      << "the next start reads the last pair back";

  store->forget(ten.id);
  settle();
  EXPECT_EQ(namesOf(store->macs()), std::vector<std::string>{"Mac 2"});
  EXPECT_FALSE(store->lastID().has_value());
  EXPECT_FALSE(defaults_->value("remote.viewer.lastPair").has_value());
  // One change came from remembering the pair and one from forgetting it. The repeated call and
  // the first read of the second store added none.
  EXPECT_EQ(lastChanges_, 2);
}

TEST_F(MacStoreTest, ALastPairThatNoLongerExistsIsReadBackButMatchesNothing) {
  // This id belongs to neither item below. The store still reports it as the last one, but finds
  // no Mac for it, so no entry is moved to the front.
  defaults_->set("remote.viewer.lastPair", sequence(0x77, 16));
  putItem(pairOf(0x01, "Beta"));
  putItem(pairOf(0x11, "alpha"));
  auto store = make();
  EXPECT_EQ(store->lastID(), sequence(0x77, 16));
  EXPECT_FALSE(store->lastMac().has_value());
  // Case is ignored in the order: by byte value the capital B of "Beta" would come before the
  // small a of "alpha".
  EXPECT_EQ(namesOf(store->macs()), (std::vector<std::string>{"alpha", "Beta"}));

  // A value of the wrong type is treated as if no last pair were stored.
  defaults_->set("remote.viewer.lastPair", "not bytes");
  EXPECT_FALSE(make()->lastID().has_value());
}

TEST_F(MacStoreTest, SavingReplacesTheRecordOfTheSameIDAndResorts) {
  const MirrorDevicePair first = pairOf(0x01, "Anna");
  auto store = make();
  ASSERT_TRUE(save(*store, first));
  ASSERT_TRUE(save(*store, pairOf(0x11, "Bert")));

  // The copy keeps the id, which makes this a replacement and not a third record, although name
  // and owner differ.
  MirrorDevicePair renamed = first;
  renamed.addresses.name = "Zora";
  renamed.owner = "me";
  ASSERT_TRUE(save(*store, renamed));
  EXPECT_EQ(namesOf(store->macs()), (std::vector<std::string>{"Bert", "Zora"}));
  EXPECT_EQ(keychain_->items.size(), 2u);
  // The item in the first slot is the one saved first, so it must now decode to the renamed record
  // with its owner.
  EXPECT_EQ(MirrorDevicePair::fromJson(
                std::string(keychain_->items[0].data.begin(), keychain_->items[0].data.end())),
            renamed);

  // Saving the listed entry itself must not read it after it was replaced.
  ASSERT_TRUE(saveAsLast(*store, store->macs()[1]));
  // Entry 1 was "Zora". Being the last used Mac now outweighs its name, which had put it behind
  // "Bert".
  EXPECT_EQ(namesOf(store->macs()), (std::vector<std::string>{"Zora", "Bert"}));
  EXPECT_EQ(store->lastID(), first.id);
}

TEST_F(MacStoreTest, ARefusedOrUnencodableSaveChangesNothing) {
  auto store = make();
  const MirrorDevicePair stored = pairOf(0x01, "Stored");
  ASSERT_TRUE(save(*store, stored));
  // The successful save above was announced; only the failing ones below are to be counted.
  macsChanges_ = 0;

  keychain_->refuseSaves = true;
  EXPECT_FALSE(save(*store, pairOf(0x11, "Refused")));
  EXPECT_FALSE(saveAsLast(*store, pairOf(0x11, "Refused")));
  keychain_->refuseSaves = false;
  MirrorDevicePair badOwner = pairOf(0x21, "Bad owner");
  // These two bytes are not valid UTF-8, so the record cannot be written as JSON.
  badOwner.owner = std::string("\xff\xfe");
  // Taken after the refused saves, so the comparison concerns the unencodable record alone.
  const int saves = keychain_->saves;
  EXPECT_FALSE(save(*store, badOwner));
  EXPECT_EQ(keychain_->saves, saves) << "a record that cannot be encoded never reaches the keychain";

  EXPECT_EQ(store->macs(), std::vector<MirrorDevicePair>{stored});
  EXPECT_FALSE(store->lastID().has_value());
  EXPECT_EQ(macsChanges_, 0);
}

TEST_F(MacStoreTest, AForgottenMacWhoseDeletionFailsStaysHiddenUntilALaterStartDeletesIt) {
  const MirrorDevicePair kept = pairOf(0x01, "Kept");
  const MirrorDevicePair gone = pairOf(0x11, "Gone");
  const std::string account = hexString(gone.id);
  auto store = make();
  ASSERT_TRUE(save(*store, kept));
  ASSERT_TRUE(save(*store, gone));
  // The forgotten pair gets a display and a quality and the kept pair a quality, to show that
  // forgetting clears the entries of one id and leaves the other's.
  store->setDisplayChoice(MirrorDisplayChoice::display(2), gone.id);
  store->setQuality(MirrorQuality::saver, gone.id);
  store->setQuality(MirrorQuality::sharp, kept.id);

  // With its deletion refused, the item outlives forget(). Only the id on the removed list then
  // keeps the Mac hidden.
  keychain_->undeletable.insert(account);
  store->forget(gone.id);
  settle();
  EXPECT_EQ(store->macs(), std::vector<MirrorDevicePair>{kept});
  EXPECT_EQ(removedList(), DefaultsValue::Array{account});
  // The settings go at once even though the keychain item could not. The emptied dictionary stays
  // stored, while the other one keeps the entry 1, which stands for sharp.
  EXPECT_EQ(defaults_->dictionaryValue("remote.viewer.displays"), DefaultsValue::Dictionary{});
  EXPECT_EQ(defaults_->dictionaryValue("remote.viewer.qualities"),
            (DefaultsValue::Dictionary{{hexString(kept.id), 1}}));
  EXPECT_TRUE(keychain_->data(account).has_value());

  // Still refused at the next start: listed, and skipped.
  EXPECT_EQ(make()->macs(), std::vector<MirrorDevicePair>{kept});
  EXPECT_EQ(removedList(), DefaultsValue::Array{account});

  // With deletion possible again, the next start deletes the item and takes the id off the list.
  // The list is then empty, and its key is removed instead of an empty array being stored.
  keychain_->undeletable.clear();
  EXPECT_EQ(make()->macs(), std::vector<MirrorDevicePair>{kept});
  EXPECT_FALSE(keychain_->data(account).has_value());
  EXPECT_FALSE(defaults_->value("remote.viewer.removedPairs").has_value());
}

// A failed save of a pair that is still being removed must not bring its old
// keychain item back: the id stays on the removed list until a save succeeds.
TEST_F(MacStoreTest, AFailedSaveKeepsAForgottenPairsStaleItemHidden) {
  const MirrorDevicePair stale = pairOf(0x11, "Old name");
  const std::string account = hexString(stale.id);
  auto store = make();
  ASSERT_TRUE(save(*store, stale));
  keychain_->undeletable.insert(account);
  store->forget(stale.id);
  settle();

  MirrorDevicePair repaired = stale;
  repaired.addresses.name = "New name";
  keychain_->refuseSaves = true;
  // Taking the id off the list before the save had succeeded would leave the old item both stored
  // and unlisted, and the next start would show "Old name" again.
  EXPECT_FALSE(save(*store, repaired));
  EXPECT_EQ(removedList(), DefaultsValue::Array{account});
  EXPECT_TRUE(store->macs().empty());
  EXPECT_TRUE(make()->macs().empty()) << "the stale item must not come back at the next start";

  keychain_->refuseSaves = false;
  // Deletion is still refused at this point. The save overwrites the old item, so the id may leave
  // the list without any deletion.
  ASSERT_TRUE(save(*store, repaired));
  EXPECT_FALSE(defaults_->value("remote.viewer.removedPairs").has_value());
  EXPECT_EQ(make()->macs(), std::vector<MirrorDevicePair>{repaired});
}

TEST_F(MacStoreTest, TheRemovedListIsWrittenSortedAndReadOnlyAsAListOfStrings) {
  auto store = make();
  // None of these ids has an item, yet a refused deletion still leaves the id on the list, and
  // that is what fills it for this test.
  for (std::uint8_t first : {0x31, 0x01, 0x21}) keychain_->undeletable.insert(hexString(sequence(first, 16)));
  // The order is mixed and 0x01 is forgotten twice; the list must hold it once and be sorted as
  // 01, 21, 31.
  for (std::uint8_t first : {0x31, 0x01, 0x21, 0x01}) store->forget(sequence(first, 16));
  settle();
  EXPECT_EQ(removedList(), (DefaultsValue::Array{hexString(sequence(0x01, 16)), hexString(sequence(0x21, 16)),
                                                 hexString(sequence(0x31, 16))}));

  // A list with anything but strings counts as absent, as does another type.
  const MirrorDevicePair listed = pairOf(0x41, "Listed");
  putItem(listed);
  // Both values name the listed pair, so a store that accepted even part of one would hide that
  // Mac. The first is an array with a number beside the id, the second the bare id as a string.
  for (const DefaultsValue& wrong :
       {DefaultsValue(DefaultsValue::Array{hexString(listed.id), 7}), DefaultsValue(hexString(listed.id))}) {
    // If the wrong value were honoured, the refused deletion would leave it in the defaults, where
    // the last check finds it.
    keychain_->undeletable.insert(hexString(listed.id));
    defaults_->set("remote.viewer.removedPairs", wrong);
    EXPECT_EQ(make()->macs(), std::vector<MirrorDevicePair>{listed});
    EXPECT_FALSE(defaults_->value("remote.viewer.removedPairs").has_value());
  }
}

TEST_F(MacStoreTest, AddressesAndFormAreRewrittenOnlyWhenTheyChange) {
  const MirrorDevicePair pair = pairOf(0x01, "Mac 5");
  auto store = make();
  ASSERT_TRUE(save(*store, pair));
  ASSERT_TRUE(save(*store, pairOf(0x11, "Mac 7")));
  // Later counts are relative to this one, as the two saves above are already included.
  const int saves = keychain_->saves;

  // Three calls that must not write: the addresses already stored, then an address and a form for
  // an id the store does not know.
  store->setAddresses(pair.id, pair.addresses);
  settle();
  store->setAddresses(sequence(0x99, 16), MirrorMacAddresses{.port = 1, .addresses = {}, .name = "x"});
  settle();
  store->setForm(sequence(0x99, 16), MirrorMacForm::mini);
  settle();
  EXPECT_EQ(keychain_->saves, saves);

  // A changed port alone is enough for a rewrite, even though the name and the position in the
  // list stay the same.
  MirrorMacAddresses moved = pair.addresses;
  moved.port = 4001;
  store->setAddresses(pair.id, moved);
  settle();
  EXPECT_EQ(keychain_->saves, saves + 1);
  const std::optional<Bytes> data = keychain_->data(hexString(pair.id));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(MirrorDevicePair::fromJson(std::string(data->begin(), data->end())).addresses.port, 4001);

  moved.name = "Mac 10";
  store->setAddresses(pair.id, moved);
  settle();
  EXPECT_EQ(namesOf(store->macs()), (std::vector<std::string>{"Mac 7", "Mac 10"})) << "a new name moves it";

  store->setForm(pair.id, MirrorMacForm::studio);
  settle();
  store->setForm(pair.id, MirrorMacForm::studio);
  settle();
  // The three writes are the new port, the new name and the first change to studio; repeating
  // studio wrote nothing.
  EXPECT_EQ(keychain_->saves, saves + 3);
  store->setForm(pair.id, MirrorMacForm::laptop);
  settle();
  EXPECT_EQ(keychain_->saves, saves + 4);
  // The pair sits at index 1 because its new name "Mac 10" comes after "Mac 7". Reading it through
  // a new store proves that the form reached the keychain.
  EXPECT_EQ(make()->macs()[1].form, MirrorMacForm::laptop);
}

TEST_F(MacStoreTest, DisplayChoicesAreStoredAsNumbersAndReadBackAutomaticWhenUnusable) {
  const Bytes id = sequence(0x01, 16);
  const std::string account = hexString(id);
  auto store = make();
  EXPECT_EQ(store->displayChoice(id), MirrorDisplayChoice::automatic()) << "nothing stored";

  // Pairs a choice with the number it is stored as: -1 for all displays, 0 for automatic,
  // otherwise the display's own number. The field has 64 bits because display numbers go up to
  // 4294967295, which a signed 32-bit integer cannot hold.
  struct Chosen {
    MirrorDisplayChoice choice;
    std::int64_t stored = 0;
  };
  for (const Chosen& chosen :
       {Chosen{MirrorDisplayChoice::all(), -1}, Chosen{MirrorDisplayChoice::display(3), 3},
        Chosen{MirrorDisplayChoice::automatic(), 0},
        Chosen{MirrorDisplayChoice::display(4294967295u), 4294967295}}) {
    store->setDisplayChoice(chosen.choice, id);
    // Automatic is written as 0 and keeps its entry, unlike the standard quality, which removes
    // it.
    EXPECT_EQ(defaults_->dictionaryValue("remote.viewer.displays"),
              (DefaultsValue::Dictionary{{account, chosen.stored}}));
    EXPECT_EQ(store->displayChoice(id), chosen.choice);
  }

  // Raw values put straight into the defaults, to test reading apart from writing.
  struct Stored {
    DefaultsValue value;
    MirrorDisplayChoice expected;
  };
  // Only whole numbers from -1 to 4294967295 are understood. 4294967296 is one too large and must
  // not be cut down to 32 bits; the string "3", the floating-point 3.0 and the boolean true are
  // not converted either.
  const std::vector<Stored> table = {
      {1, MirrorDisplayChoice::display(1)},           {-1, MirrorDisplayChoice::all()},
      {0, MirrorDisplayChoice::automatic()},          {-2, MirrorDisplayChoice::automatic()},
      {4294967296, MirrorDisplayChoice::automatic()}, {"3", MirrorDisplayChoice::automatic()},
      {3.0, MirrorDisplayChoice::automatic()},        {true, MirrorDisplayChoice::automatic()},
  };
  for (const Stored& stored : table) {
    defaults_->set("remote.viewer.displays", DefaultsValue::Dictionary{{account, stored.value}});
    EXPECT_EQ(store->displayChoice(id), stored.expected);
  }
  defaults_->set("remote.viewer.displays", "not a dictionary");
  EXPECT_EQ(store->displayChoice(id), MirrorDisplayChoice::automatic());
  // Storing a choice replaces the unusable value with a proper dictionary, so one bad entry does
  // not block the setting for good.
  store->setDisplayChoice(MirrorDisplayChoice::display(2), id);
  EXPECT_EQ(store->displayChoice(id), MirrorDisplayChoice::display(2));
}

TEST_F(MacStoreTest, QualitiesStoreSharpAndSaverAndStandardRemovesTheEntry) {
  const Bytes id = sequence(0x01, 16);
  const Bytes other = sequence(0x11, 16);
  auto store = make();
  EXPECT_EQ(store->quality(id), MirrorQuality::standard);

  store->setQuality(MirrorQuality::sharp, id);
  store->setQuality(MirrorQuality::saver, other);
  // Sharp is stored as 1 and saver as 2. Standard has no number, since it is what a missing entry
  // means.
  EXPECT_EQ(defaults_->dictionaryValue("remote.viewer.qualities"),
            (DefaultsValue::Dictionary{{hexString(id), 1}, {hexString(other), 2}}));
  EXPECT_EQ(store->quality(id), MirrorQuality::sharp);
  EXPECT_EQ(store->quality(other), MirrorQuality::saver);

  store->setQuality(MirrorQuality::standard, id);
  store->setQuality(MirrorQuality::standard, other);
  EXPECT_EQ(defaults_->dictionaryValue("remote.viewer.qualities"), DefaultsValue::Dictionary{})
      << "the emptied dictionary is still written";
  EXPECT_EQ(store->quality(id), MirrorQuality::standard);

  // 7 and 0 are integers without a meaning here; "1" and 2.0 would match sharp and saver if they
  // were converted, so they show that the type counts as well.
  for (const DefaultsValue& unusable :
       {DefaultsValue(7), DefaultsValue(0), DefaultsValue("1"), DefaultsValue(2.0)}) {
    defaults_->set("remote.viewer.qualities", DefaultsValue::Dictionary{{hexString(id), unusable}});
    EXPECT_EQ(store->quality(id), MirrorQuality::standard);
  }
}

TEST_F(MacStoreTest, LoadingForAnOwnerForgetsEveryPairOfAnyOtherOwner) {
  MirrorDevicePair mine = pairOf(0x01, "Mine");
  mine.owner = "anna";
  MirrorDevicePair theirs = pairOf(0x11, "Theirs");
  theirs.owner = "bert";
  // A pair without an owner also counts as someone else's and goes when the store is loaded for
  // "anna".
  const MirrorDevicePair nobodys = pairOf(0x21, "Nobody's");
  for (const MirrorDevicePair& pair : {mine, theirs, nobodys}) putItem(pair);

  auto store = make();
  EXPECT_TRUE(load(*store, std::string("anna")));
  EXPECT_EQ(store->macs(), std::vector<MirrorDevicePair>{mine});
  EXPECT_EQ(keychain_->items.size(), 1u);

  // The store is already loaded here, so the owner check has to run on the pairs in the list and
  // not only after a fresh read.
  EXPECT_TRUE(load(*store, std::nullopt));
  EXPECT_TRUE(store->macs().empty()) << "without an owner every pair goes";
  EXPECT_TRUE(keychain_->items.empty());

  // A failed read leaves the list empty, which says nothing about whose pairs the keychain holds,
  // so it must not lead to deletions.
  keychain_->failLoads = true;
  putItem(mine);
  EXPECT_FALSE(load(*make(), std::nullopt));
  EXPECT_EQ(keychain_->items.size(), 1u) << "nothing is forgotten when loading failed";
}

// Asked for one after another without waiting, the operations run in that
// order, each from what the one before left, and the keychain is called
// off the main thread only.
TEST_F(MacStoreTest, OperationsAskedForAtOnceKeepTheirOrderOffTheMainThread) {
  const MirrorDevicePair anna = pairOf(0x01, "Anna");
  const MirrorDevicePair bert = pairOf(0x11, "Bert");
  auto store = make();
  std::vector<std::string> told;
  // The callbacks refer to a local vector, which is fine because settle() runs them before the
  // test ends. Changing addresses and forgetting have no callback, so told gets two entries.
  store->save(anna,
              [&](const PairKeychainOutcome& outcome) { told.push_back(outcome ? "anna" : "anna failed"); });
  MirrorMacAddresses moved = anna.addresses;
  moved.port = 4444;
  store->setAddresses(anna.id, moved);  // needs the save before it
  store->saveAsLast(
      bert, [&](const PairKeychainOutcome& outcome) { told.push_back(outcome ? "bert" : "bert failed"); });
  // Asked for while Anna's save is still waiting. Run ahead of that save, it would find nothing to
  // delete and the save would then bring Anna back.
  store->forget(anna.id);
  EXPECT_TRUE(told.empty()) << "nothing finishes before the main loop runs";
  settle();

  EXPECT_EQ(told, (std::vector<std::string>{"anna", "bert"}));
  EXPECT_EQ(store->macs(), std::vector<MirrorDevicePair>{bert});
  EXPECT_EQ(store->lastID(), bert.id);
  EXPECT_FALSE(keychain_->data(hexString(anna.id)).has_value());
  EXPECT_EQ(keychain_->saves, 3) << "anna, anna's new port, bert";
  // The fake notes the thread it was called on, which must differ from the one running this test
  // and its main loop.
  EXPECT_NE(keychain_->calledOn, std::this_thread::get_id());
}

TEST_F(MacStoreTest, AnUnreadableKeychainSaysWhyReadsOnceForEveryoneWaitingAndTriesAgainLater) {
  using platform::KeychainStatus;
  putItem(pairOf(0x01, "One"));
  keychain_->failLoads = true;
  keychain_->failure = KeychainStatus::unavailable;
  auto store = make();
  int problems = 0;
  // Subscribed after the first read has failed, so that first problem is not among those counted.
  const ObservationSubscription heard = store->onProblemChange.subscribe([&] { ++problems; });
  EXPECT_EQ(store->loadProblem(), KeychainStatus::unavailable);
  EXPECT_EQ(keychain_->loads, 1);

  keychain_->failure = KeychainStatus::locked;
  std::vector<bool> told;
  // All three are asked for before the main loop runs, so the later two join the read already
  // under way. They still get an answer each.
  for (int i = 0; i < 3; ++i) store->load([&](bool loaded) { told.push_back(loaded); });
  settle();
  EXPECT_EQ(told, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(keychain_->loads, 2) << "one read answers every load asked for while it ran";
  EXPECT_EQ(store->loadProblem(), KeychainStatus::locked);

  keychain_->failLoads = false;
  EXPECT_TRUE(load(*store));
  EXPECT_FALSE(store->loadProblem().has_value());
  EXPECT_EQ(namesOf(store->macs()), std::vector<std::string>{"One"});
  // The two changes are from unavailable to locked, and from locked to no problem once the read
  // succeeds.
  EXPECT_EQ(problems, 2);
}

TEST_F(MacStoreTest, ARefusedSaveTellsWhatStoodInTheWay) {
  using platform::KeychainStatus;
  auto store = make();
  // Two different reasons are tried, so an error with one fixed value could not pass.
  for (const KeychainStatus why : {KeychainStatus::locked, KeychainStatus::unavailable}) {
    keychain_->refuseSaves = true;
    keychain_->failure = why;
    // Awaited directly instead of through saveAsLast() of the fixture, which reduces the outcome
    // to a bool and loses the reason.
    const auto outcome =
        keychainQueue_.await<PairKeychainOutcome>([&](std::function<void(PairKeychainOutcome)> done) {
          store->saveAsLast(pairOf(0x01, "A"), std::move(done));
        });
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error(), why);
  }
  // Neither half of saveAsLast may take effect when the keychain refuses: the pair is not listed
  // and it is not remembered as the last one.
  EXPECT_TRUE(store->macs().empty());
  EXPECT_FALSE(store->lastID().has_value());
}

}  // namespace
}  // namespace velmoria
