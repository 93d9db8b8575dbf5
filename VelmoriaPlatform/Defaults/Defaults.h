#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoriaPlatform/Defaults/DefaultsObservation.h"
#include "VelmoriaPlatform/Defaults/DefaultsValue.h"

namespace velmoria::platform {

// The application's user defaults: typed values by key, kept in one JSON file
// (normally standardFile()). One instance per file: its owner creates it and
// hands it to whoever needs it.
//
// Reads never fail. A missing file reads as empty; so does a file that cannot
// be read or is not a JSON object, which is then kept: before the first write
// it is renamed to "<name>.corrupt" (or "<name>.<n>.corrupt" when that is
// taken), and nothing is written while that rename fails. A single entry that
// cannot be read (null, a broken tag) reads as absent and is written back as
// it was.
//
// Every change writes the whole file at once (writeFileAtomically) before
// set() or remove() returns. A failed write is logged; the value still holds
// in this instance and the next change writes everything again.
//
// Thread-safe. Observers of a key run after its change is stored, on the
// thread that changed it, outside every lock (they may read and write the
// defaults). Storing a value equal to the current one, or removing an absent
// key, changes nothing, writes nothing and calls no observer.
class Defaults {
 public:
  using Observer = std::function<void(const std::optional<DefaultsValue>& newValue)>;

  explicit Defaults(std::filesystem::path file);
  ~Defaults();
  Defaults(const Defaults&) = delete;
  Defaults& operator=(const Defaults&) = delete;

  // $XDG_CONFIG_HOME/velmoria-remote/defaults.json ($HOME/.config when
  // XDG_CONFIG_HOME is unset or not absolute).
  static std::filesystem::path standardFile();

  const std::filesystem::path& file() const { return file_; }

  std::optional<DefaultsValue> value(const std::string& key) const;
  // The value when it has that type, else none (also for a missing key).
  // realValue also reads an integer.
  std::optional<bool> boolValue(const std::string& key) const;
  std::optional<std::int64_t> integerValue(const std::string& key) const;
  std::optional<double> realValue(const std::string& key) const;
  std::optional<std::string> stringValue(const std::string& key) const;
  std::optional<Bytes> bytesValue(const std::string& key) const;
  std::optional<DefaultsValue::Array> arrayValue(const std::string& key) const;
  std::optional<DefaultsValue::Dictionary> dictionaryValue(const std::string& key) const;
  // Every key that holds an entry (readable or not), sorted.
  std::vector<std::string> keys() const;

  // Throws std::invalid_argument for a real that is infinite or NaN (also
  // inside an array or dictionary); nothing changes then.
  void set(const std::string& key, const DefaultsValue& value);
  void remove(const std::string& key);

  // Calls `observer` with the new value (none when removed) after each change
  // of `key`, until the returned observation is cancelled or destroyed.
  [[nodiscard]] DefaultsObservation observe(const std::string& key, Observer observer);

 private:
  void change(const std::string& key, std::optional<nlohmann::json> element);
  void persistLocked();
  bool keepCorruptFileAsideLocked();

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json root_ = nlohmann::json::object();
  bool corrupt_ = false;  // the file on disk is not ours to replace yet
  std::shared_ptr<DefaultsObservers> observers_;
};

}  // namespace velmoria::platform
