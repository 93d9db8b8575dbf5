#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmoria {

// Listeners of one change signal. Main thread only, like the models that
// own them. A listener may subscribe or unsubscribe others, or itself, while
// being told; one added during an announcement hears the next one only.
class ObservationListeners {
 public:
  using Listener = std::function<void()>;

  // Ends its listener's subscription when destroyed or cancelled; it may
  // outlive the signal.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<ObservationListeners> listeners, std::uint64_t id)
        : listeners_(std::move(listeners)), id_(id) {}
    ~Subscription() { cancel(); }
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel();

   private:
    std::weak_ptr<ObservationListeners> listeners_;
    std::uint64_t id_ = 0;
  };

  [[nodiscard]] static Subscription subscribe(const std::shared_ptr<ObservationListeners>& listeners,
                                              Listener listener);
  void remove(std::uint64_t id);
  // Tells every listener subscribed now, in subscription order.
  void announce() const;

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<Listener> listener;
  };
  std::vector<Entry> entries_;
  std::uint64_t nextID_ = 1;
};

using ObservationSubscription = ObservationListeners::Subscription;

// The change signal of a whole model: told after every announced change of
// any of its observed fields, after that field's own listeners.
class ObservationRegistrar {
 public:
  ObservationRegistrar() : listeners_(std::make_shared<ObservationListeners>()) {}

  [[nodiscard]] ObservationSubscription subscribe(ObservationListeners::Listener listener) const {
    return ObservationListeners::subscribe(listeners_, std::move(listener));
  }
  // The listeners are held for the call, so that one of them may release
  // the signal's owner.
  void announce() const {
    const std::shared_ptr<ObservationListeners> listeners = listeners_;
    listeners->announce();
  }

 private:
  std::shared_ptr<ObservationListeners> listeners_;
};

// One observed field of a model. Assigning a value equal to the stored one
// is silent; a different value is stored, then announced to the field's
// listeners and to its model's registrar. An in-place change (modify) is
// always announced, whether or not the value ended up different.
//
// Readers get get() and subscribe(); only the owning model writes. Main
// thread only.
template <class T>
class Observed {
 public:
  Observed(const ObservationRegistrar& registrar, T initial)
      : registrar_(&registrar),
        value_(std::move(initial)),
        listeners_(std::make_shared<ObservationListeners>()) {}
  Observed(const Observed&) = delete;
  Observed& operator=(const Observed&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  // `listener` runs after each announced change of this field.
  [[nodiscard]] ObservationSubscription subscribe(ObservationListeners::Listener listener) const {
    return ObservationListeners::subscribe(listeners_, std::move(listener));
  }

  // Stores `value`; true (and announced) when it differed.
  bool set(T value) {
    if (value_ == value) return false;
    value_ = std::move(value);
    announce();
    return true;
  }

  // Changes the value in place and announces it, always.
  template <class Change>
  decltype(auto) modify(Change&& change) {
    if constexpr (std::is_void_v<std::invoke_result_t<Change, T&>>) {
      std::forward<Change>(change)(value_);
      announce();
    } else {
      decltype(auto) result = std::forward<Change>(change)(value_);
      announce();
      return result;
    }
  }

 private:
  void announce() const {
    listeners_->announce();
    registrar_->announce();
  }

  const ObservationRegistrar* registrar_;
  T value_;
  std::shared_ptr<ObservationListeners> listeners_;
};

}  // namespace velmoria
