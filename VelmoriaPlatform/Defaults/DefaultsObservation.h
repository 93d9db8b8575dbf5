#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Defaults/DefaultsValue.h"

namespace velmoria::platform {

struct DefaultsObservers;

// One observer of a defaults key, as Defaults::observe returns it. Cancelling
// or destroying it ends the observation: no call begins after that (one
// already running on another thread finishes). It may outlive the defaults.
class DefaultsObservation {
 public:
  DefaultsObservation() = default;
  DefaultsObservation(std::weak_ptr<DefaultsObservers> observers, std::uint64_t id)
      : observers_(std::move(observers)), id_(id) {}
  ~DefaultsObservation() { cancel(); }
  DefaultsObservation(DefaultsObservation&& other) noexcept;
  DefaultsObservation& operator=(DefaultsObservation&& other) noexcept;
  DefaultsObservation(const DefaultsObservation&) = delete;
  DefaultsObservation& operator=(const DefaultsObservation&) = delete;

  void cancel();

 private:
  std::weak_ptr<DefaultsObservers> observers_;
  std::uint64_t id_ = 0;
};

// Internal to Defaults: the observers of every key.
struct DefaultsObservers {
  using Observer = std::function<void(const std::optional<DefaultsValue>&)>;

  std::uint64_t add(std::string key, Observer observer);
  void remove(std::uint64_t id);
  // Calls the observers of `key` registered now that are still registered
  // when their turn comes.
  void notify(const std::string& key, const std::optional<DefaultsValue>& value);

 private:
  struct Entry {
    std::uint64_t id;
    std::string key;
    std::shared_ptr<Observer> observer;
  };

  std::mutex mutex_;
  std::uint64_t nextID_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace velmoria::platform
