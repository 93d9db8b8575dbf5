/*
 * Notices a granted permission by polling and drives one window through two replaceable callbacks.
 * guide() records the pane, takes a baseline reading, presents the window and starts a chain of
 * one-shot timers. Each tick runs poll(), which compares a new reading with last_, tells the owner
 * of a difference and lets check() call finish(). The chain goes on only while round_ still has
 * the number it was started with.
 */
#include "VelmoriaPermissions/PermissionGuide.h"

#include "VelmoriaPermissions/PermissionGuideWindow.h"
#include "VelmoriaPlatform/App/MainTimers.h"

namespace velmoria {

// The one guide window, shared by present and dismiss.
struct PermissionGuide::Component {
  explicit Component(platform::PermissionOverrides overrides) : overrides(overrides) {}

  const platform::PermissionOverrides overrides;
  std::unique_ptr<PermissionGuideWindow> window;
};

std::shared_ptr<PermissionGuide> PermissionGuide::create(Read read, Read isAllowed,
                                                         std::function<void()> onChange, Services services) {
  return std::shared_ptr<PermissionGuide>(
      new PermissionGuide(std::move(read), std::move(isAllowed), std::move(onChange), std::move(services)));
}

// The parameters shadow the members, hence this->read: that member is declared before isAllowed,
// so it is already set when the fallback copies it.
PermissionGuide::PermissionGuide(Read read, Read isAllowed, std::function<void()> onChange, Services services)
    : read(std::move(read)),
      isAllowed(isAllowed ? std::move(isAllowed) : this->read),
      onChange(std::move(onChange)),
      timers_(std::move(services.timers)),
      component_(std::make_shared<Component>(services.overrides)) {
  // Captures the component rather than the guide, so the stored callbacks never point back at the
  // object that owns them.
  present = [component = component_](Pane pane, std::optional<QRect> source) {
    if (!component->window) component->window = std::make_unique<PermissionGuideWindow>(component->overrides);
    component->window->open(pane, source);
  };
  dismiss = [component = component_] {
    if (component->window) component->window->dismiss();
  };
  last_ = readAll();
}

PermissionGuide::~PermissionGuide() = default;

PermissionGuideWindow* PermissionGuide::window() const {
  return component_->window.get();
}

std::array<bool, 2> PermissionGuide::readAll() const {
  std::array<bool, 2> states{};
  // An empty read counts every permission as missing.
  for (std::size_t i = 0; i < allPanes.size(); ++i) states[i] = read && read(allPanes[i]);
  return states;
}

void PermissionGuide::guide(Pane pane, std::optional<QRect> source) {
  guiding_ = pane;
  last_ = readAll();
  if (present) present(pane, source);
  if (watch_) return;  // one run of polls serves every pane
  schedulePoll(++round_);
}

void PermissionGuide::check() {
  if (guiding_ && isAllowed && isAllowed(*guiding_)) finish();
}

void PermissionGuide::finish() {
  guiding_.reset();
  if (dismiss) dismiss();
  watch_.reset();
  ++round_;
}

void PermissionGuide::schedulePoll(std::uint64_t round) {
  // Without timers watch_ stays null, and guiding ends only through an outside check() or
  // finish().
  if (!timers_) return;
  std::weak_ptr<PermissionGuide> weak = weak_from_this();
  watch_ = timers_->after(interval, [weak, round] {
    const auto self = weak.lock();
    // If guide() started round 1, finish() makes it 2 and a new guide() 3, so a late callback of
    // round 1 stops here.
    if (!self || self->round_ != round) return;
    self->poll();
    // The poll may have finished this round (and a guide() begun another).
    if (self->round_ == round) self->schedulePoll(round);
  });
}

void PermissionGuide::poll() {
  const std::array<bool, 2> now = readAll();
  if (now != last_) {
    last_ = now;
    // Must come before check(): an owner that updates its own flags in onChange is then seen as
    // allowed in this same tick.
    if (onChange) onChange();
  }
  check();
}

}  // namespace velmoria
