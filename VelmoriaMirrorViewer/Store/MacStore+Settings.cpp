// The store's settings in the user defaults: the remembered display choice
// and quality of each pair.
#include <cstdint>
#include <limits>

#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirrorViewer/Store/MacStore.h"

namespace velmoria {
namespace {

using platform::DefaultsValue;

// How a choice is stored: 0 automatic, -1 all, the display's number.
constexpr std::int64_t automaticValue = 0;
// Negative, so it cannot collide with a display number, which is read back as an unsigned 32-bit
// value.
constexpr std::int64_t allValue = -1;
// Standard has no number of its own: it is stored as the absence of an entry.
constexpr std::int64_t sharpValue = 1;
constexpr std::int64_t saverValue = 2;

// The value stored under `key` for the pair `id`.
std::optional<std::int64_t> entry(const platform::Defaults& defaults, const std::string& key, ByteView id) {
  // A missing dictionary and a missing pair both read as none, which the callers turn into their
  // defaults.
  const std::optional<DefaultsValue::Dictionary> dictionary = defaults.dictionaryValue(key);
  if (!dictionary) return std::nullopt;
  const auto found = dictionary->find(hexString(id));
  if (found == dictionary->end()) return std::nullopt;
  return found->second.integer();
}

// Display 3 is stored as 3. A display numbered 0 would share the automatic value and read back as
// automatic.
std::int64_t storedValue(const MirrorDisplayChoice& choice) {
  if (choice.isAll()) return allValue;
  if (const auto* display = std::get_if<MirrorDisplayChoice::Display>(&choice.value)) return display->id;
  return automaticValue;
}

}  // namespace

// `account` must be the hex form of the pair's id, the key the setters write under. Erasing an
// absent key does nothing, so a pair without settings may be passed.
void MacStore::removeSettings(const std::string& account) {
  for (const std::string* key : {&displaysKey_, &qualitiesKey_}) {
    DefaultsValue::Dictionary dictionary =
        defaults_->dictionaryValue(*key).value_or(DefaultsValue::Dictionary{});
    dictionary.erase(account);
    defaults_->set(*key, dictionary);
  }
}

MirrorDisplayChoice MacStore::displayChoice(ByteView id) const {
  checkThread();
  const std::optional<std::int64_t> value = entry(*defaults_, displaysKey_, id);
  if (!value) return MirrorDisplayChoice::automatic();
  if (*value == allValue) return MirrorDisplayChoice::all();
  // The range is checked before narrowing: 4294967297 would otherwise be cast to 1 and name a real
  // display. Values outside it, such as 0 or -2, fall through to automatic.
  if (*value >= 1 && *value <= std::numeric_limits<std::uint32_t>::max()) {
    return MirrorDisplayChoice::display(static_cast<std::uint32_t>(*value));
  }
  return MirrorDisplayChoice::automatic();
}

void MacStore::setDisplayChoice(const MirrorDisplayChoice& choice, ByteView id) {
  checkThread();
  DefaultsValue::Dictionary dictionary =
      defaults_->dictionaryValue(displaysKey_).value_or(DefaultsValue::Dictionary{});
  // An automatic choice is written as an explicit 0, not erased; displayChoice reads both the same
  // way.
  dictionary.insert_or_assign(hexString(id), DefaultsValue(storedValue(choice)));
  defaults_->set(displaysKey_, dictionary);
}

MirrorQuality MacStore::quality(ByteView id) const {
  checkThread();
  const std::optional<std::int64_t> value = entry(*defaults_, qualitiesKey_, id);
  // An empty optional equals neither number, so a missing entry and an unknown number both end as
  // standard.
  if (value == sharpValue) return MirrorQuality::sharp;
  if (value == saverValue) return MirrorQuality::saver;
  return MirrorQuality::standard;
}

void MacStore::setQuality(MirrorQuality quality, ByteView id) {
  checkThread();
  DefaultsValue::Dictionary dictionary =
      defaults_->dictionaryValue(qualitiesKey_).value_or(DefaultsValue::Dictionary{});
  const std::string account = hexString(id);
  switch (quality) {
    case MirrorQuality::standard:
      // Erasing is what stores standard; leaving the entry would keep the earlier sharp or saver
      // in force.
      dictionary.erase(account);
      break;
    case MirrorQuality::sharp:
      dictionary.insert_or_assign(account, DefaultsValue(sharpValue));
      break;
    case MirrorQuality::saver:
      dictionary.insert_or_assign(account, DefaultsValue(saverValue));
      break;
  }
  defaults_->set(qualitiesKey_, dictionary);
}

}  // namespace velmoria
