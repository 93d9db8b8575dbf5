#pragma once

#include <cstddef>
#include <set>
#include <variant>

namespace velmoria {

// The decision state of a connection race: which of `count` channels are
// ready and which have failed, and whether a grace wait runs. Pure: it does
// no timing itself; the race schedules the grace wait it asks for and reports
// its expiry back through graceExpired().
struct MirrorRacePick {
  struct Decision {
    struct Nothing {
      bool operator==(const Nothing&) const = default;
    };
    struct StartGrace {
      bool operator==(const StartGrace&) const = default;
    };
    struct GiveUp {
      bool operator==(const GiveUp&) const = default;
    };
    struct Winner {
      std::size_t index = 0;
      bool operator==(const Winner&) const = default;
    };

    using Case = std::variant<Nothing, StartGrace, GiveUp, Winner>;
    Case value;

    static Decision nothing() { return {Nothing{}}; }
    static Decision startGrace() { return {StartGrace{}}; }
    static Decision giveUp() { return {GiveUp{}}; }
    static Decision winner(std::size_t index) { return {Winner{index}}; }

    bool operator==(const Decision&) const = default;
  };

  std::size_t count = 0;
  std::set<std::size_t> ready;
  std::set<std::size_t> failed;
  bool waiting = false;

  // Channel `index` became ready; a channel that already failed stays out.
  Decision markReady(std::size_t index);
  // Channel `index` failed or was cancelled.
  Decision markFailed(std::size_t index);
  // The rule: the earliest ready channel wins once every earlier one failed;
  // otherwise a grace wait is asked for (once); with nothing ready and
  // everything failed, the race is given up.
  Decision decide();
  // The grace wait ended: the earliest ready channel wins regardless of the
  // earlier ones still connecting.
  Decision graceExpired();

  bool operator==(const MirrorRacePick&) const = default;

 private:
  bool allFailed() const { return failed.size() == count; }
};

}  // namespace velmoria
