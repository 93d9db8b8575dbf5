#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VelmoriaMirror/Display/MirrorDisplayChoice.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"

namespace velmoria {

namespace platform {
class SleepHold;
}  // namespace platform

// A display controller through the machine's sleep: before it sleeps, the
// connection to a shown pair is closed and remembered, and the sleep is held
// until the close settled; after the wake, the remembered connection is made
// again unless another window shows that computer already. It runs on the
// main thread, as its controller does.
class MirrorDisplaySleep {
 public:
  // What the part needs of the controller around it.
  class Link {
   public:
    virtual ~Link() = default;
    // The current attempt, if any.
    virtual std::optional<std::uint64_t> currentAttempt() const = 0;
    // The pair of the current attempt and the choice to come back to.
    virtual std::optional<MirrorDevicePair> pairToResume() const = 0;
    virtual MirrorDisplayChoice choiceToResume() const = 0;
    // Asks the current attempt's session to close; `settled` runs later on
    // the main thread, while the controller lives, telling whether this
    // request closed it. False when there is no session to ask.
    virtual bool closeForSleep(std::function<void(bool closed)> settled) = 0;
    // Ends the attempt without a final state.
    virtual void tearDownForSleep() = 0;
    // The screen deadline stops while the machine sleeps, and is checked
    // again after the wake.
    virtual void stopScreenDeadline() = 0;
    virtual void reevaluateScreen() = 0;
    // Whether another live display shows the pair `id`.
    virtual bool isShownElsewhere(const Bytes& id) const = 0;
    virtual void resume(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice) = 0;
    // The pair is shown elsewhere: this window's attempt counts as ended.
    virtual void endForShownElsewhere() = 0;
  };

  explicit MirrorDisplaySleep(Link& link) : link_(link) {}
  MirrorDisplaySleep(const MirrorDisplaySleep&) = delete;
  MirrorDisplaySleep& operator=(const MirrorDisplaySleep&) = delete;

  // The machine is about to sleep; `hold` (may be none) is released once the
  // close settled.
  void willSleep(std::shared_ptr<platform::SleepHold> hold);
  void didWake();
  // The user or the host ended the attempt: nothing to come back to.
  void forgetResume() { resume_.reset(); }

  bool inBackground() const { return inBackground_; }
  bool isClosing() const { return closing_; }

 private:
  struct Resume {
    MirrorDevicePair pair;
    MirrorDisplayChoice choice;
  };

  void closed(bool closed, std::uint64_t id, Resume resume);

  Link& link_;
  std::optional<Resume> resume_;
  bool inBackground_ = false;
  bool closing_ = false;
  std::shared_ptr<platform::SleepHold> hold_;
};

}  // namespace velmoria
