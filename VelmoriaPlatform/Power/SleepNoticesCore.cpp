/*
 * Turns logind's PrepareForSleep signal into willSleep() and didWake() and decides when the delay
 * lock goes back. A sleep hands one hold to each subscriber and counts them in outstanding_;
 * settle() counts them down, and limitReached() ends the wait early. Releases may come from any
 * thread, but holdReleased() moves them to the loop thread, so the sleep state needs no mutex and
 * just the subscriber list has one. round_ changes on each sleep and each wake, which is how late
 * releases and timers are told apart.
 */
#include "VelmoriaPlatform/Power/SleepNoticesCore.h"

#include <algorithm>
#include <utility>

#include "VelmoriaPlatform/Power/PowerLog.h"

namespace velmoria::platform {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";

// Frees the heap weak_ptr made in start(), once GLib has dropped the subscription.
void deleteWeakCore(gpointer data) {
  delete static_cast<std::weak_ptr<SleepNoticesCore>*>(data);
}

}  // namespace

SleepNoticesCore::SleepNoticesCore(SleepNotices::Options options)
    : options_(std::move(options)), loop_("power-sleep") {}

// Has to follow construction, since weak_from_this() yields nothing until a shared_ptr owns the
// core. If it gives up early, signal_ stays 0 and stop() still works.
void SleepNoticesCore::start() {
  connection_ = openBus(DBusBusKind::system, options_.systemBus);
  if (!connection_) return;
  if (!busNameHasOwner(connection_.get(), kLogind)) {
    powerLog().debug("logind is not on the system bus: no sleep notices");
    connection_.reset();
    return;
  }
  signal_ = g_dbus_connection_signal_subscribe(
      connection_.get(), kLogind, "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onPrepareForSleep,
      new std::weak_ptr<SleepNoticesCore>(weak_from_this()), deleteWeakCore);
  // Comes after the signal subscription, so a sleep that this lock delays is also one that is
  // heard.
  takeLock();
  available_ = true;
}

void SleepNoticesCore::stop() {
  available_ = false;
  limit_.cancel();
  lock_.release();
  if (signal_ != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), signal_);
  signal_ = 0;
  connection_.reset();
}

std::uint64_t SleepNoticesCore::addSubscriber(SleepNotices::Handlers handlers,
                                              SleepNotices::Deliver deliver) {
  std::lock_guard lock(subscribersMutex_);
  const std::uint64_t id = nextSubscriber_++;
  subscribers_.push_back(Subscriber{id, std::move(handlers), std::move(deliver)});
  return id;
}

void SleepNoticesCore::removeSubscriber(std::uint64_t id) {
  std::lock_guard lock(subscribersMutex_);
  std::erase_if(subscribers_, [id](const Subscriber& subscriber) { return subscriber.id == id; });
}

// A copy, so handlers run without the mutex; one that subscribes or cancels would otherwise lock
// it twice.
std::vector<SleepNoticesCore::Subscriber> SleepNoticesCore::subscribers() {
  std::lock_guard lock(subscribersMutex_);
  return subscribers_;
}

void SleepNoticesCore::holdReleased(std::uint64_t round) {
  loop_.invoke([weak = weak_from_this(), round] {
    if (std::shared_ptr<SleepNoticesCore> core = weak.lock()) core->settle(round);
  });
}

void SleepNoticesCore::onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar*, GVariant* parameters, gpointer data) {
  std::shared_ptr<SleepNoticesCore> core = static_cast<std::weak_ptr<SleepNoticesCore>*>(data)->lock();
  if (!core || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean starting = FALSE;
  g_variant_get(parameters, "(b)", &starting);
  if (starting) {
    core->willSleep();
  } else {
    core->didWake();
  }
}

void SleepNoticesCore::willSleep() {
  if (sleeping_) return;  // logind announces each sleep once
  sleeping_ = true;
  const std::uint64_t round = ++round_;
  // Whoever subscribes after this snapshot gets no hold for this sleep, so the count matches the
  // holds made below.
  const std::vector<Subscriber> subscribers = this->subscribers();
  outstanding_ = subscribers.size();
  powerLog().info("The system prepares for sleep");
  if (outstanding_ == 0) {
    lock_.release();
    return;
  }
  // Set before any handler runs, because settle() cancels it when the last hold comes back.
  limit_ = loop_.after(options_.settleLimit, [weak = weak_from_this(), round] {
    if (std::shared_ptr<SleepNoticesCore> core = weak.lock()) core->limitReached(round);
  });
  for (const Subscriber& subscriber : subscribers) {
    auto hold = std::make_shared<SleepHold>(weak_from_this(), round);
    if (!subscriber.handlers.willSleep) continue;  // its hold goes at once
    std::function<void()> work = [handler = subscriber.handlers.willSleep, hold] { handler(hold); };
    // Leaves the copy inside work as the last one, so work that is dropped without running still
    // releases the hold.
    hold.reset();
    if (subscriber.deliver) {
      subscriber.deliver(std::move(work));
    } else {
      work();
    }
  }
}

void SleepNoticesCore::didWake() {
  sleeping_ = false;
  ++round_;  // holds still out belong to a sleep that is over
  outstanding_ = 0;
  limit_.cancel();
  powerLog().info("The system woke");
  // The lock is still held when the wake came before the last hold was back; then it is kept for
  // the next sleep.
  if (!lock_.isHeld()) takeLock();
  for (const Subscriber& subscriber : subscribers()) {
    if (!subscriber.handlers.didWake) continue;
    if (subscriber.deliver) {
      subscriber.deliver(subscriber.handlers.didWake);
    } else {
      subscriber.handlers.didWake();
    }
  }
}

void SleepNoticesCore::settle(std::uint64_t round) {
  // The zero check also keeps the unsigned count from wrapping when a hold comes back after the
  // limit.
  if (round != round_ || !sleeping_ || outstanding_ == 0) return;
  // With two subscribers the first release takes 2 to 1 and returns here; the second reaches 0 and
  // lets the machine sleep.
  if (--outstanding_ > 0) return;
  limit_.cancel();
  lock_.release();
}

void SleepNoticesCore::limitReached(std::uint64_t round) {
  if (round != round_ || !sleeping_ || outstanding_ == 0) return;
  powerLog().info("Letting the system sleep before every close has settled");
  outstanding_ = 0;
  lock_.release();
}

void SleepNoticesCore::takeLock() {
  lock_ = takeInhibitor(connection_.get(), InhibitRequest{"sleep", options_.who, options_.why, "delay"});
}

}  // namespace velmoria::platform
