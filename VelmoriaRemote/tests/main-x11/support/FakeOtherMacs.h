/*
 * Test double whose plain fields answer the window's queries, while its requests leave a trace in
 * `calls` or `loads`. Removing a computer, refusing a link or clearing a problem also updates
 * those fields and then tells the subscribers. A test that writes a field directly has to call
 * `changed()` itself.
 */
#pragma once

#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaRemote/Models/OtherMacs.h"

namespace velmoria::testing {

// A viewer model whose saved computers, problem and keyring the test sets,
// and which keeps what the main window asked of it.
class FakeOtherMacs final : public OtherMacs {
 public:
  const std::vector<MirrorDevicePair>& macs() const override { return saved; }
  std::optional<std::string> problemMessage() const override { return problem; }
  ObservationSubscription subscribe(std::function<void()> listener) const override {
    return ObservationListeners::subscribe(listeners_, std::move(listener));
  }

  bool isLoaded() const override { return loaded; }
  std::optional<platform::KeychainStatus> loadProblem() const override { return unreadable; }
  bool isAskingForKeyring() const override { return asking; }
  // Only counts: `loaded` stays as the test set it, and no listener is told.
  void load() override { ++loads; }
  void view(const MirrorDevicePair& pair) override { calls.push_back("view " + pair.addresses.name); }
  void remove(const MirrorDevicePair& pair) override {
    calls.push_back("remove " + pair.addresses.name);
    std::erase(saved, pair);
    changed();
  }
  bool open(const std::optional<QUrl>& link) override {
    // A request without a link is logged as "open none".
    calls.push_back("open " + (link ? link->toString().toStdString() : std::string("none")));
    if (!accepts) {
      // Set before the announcement, so listeners already read the new problem; an accepted link
      // leaves an earlier problem standing.
      problem = "viewerNotOurLink";
      changed();
    }
    return accepts;
  }
  void clearProblem() override {
    calls.push_back("clearProblem");
    // With no problem the call is still logged, but nothing is announced.
    if (!problem) return;
    problem.reset();
    changed();
  }

  // Announces a change the test made to `saved` or `problem`.
  void changed() { listeners_->announce(); }

  std::vector<MirrorDevicePair> saved;
  std::optional<std::string> problem;
  bool loaded = true;
  std::optional<platform::KeychainStatus> unreadable;
  bool asking = false;
  bool accepts = true;
  int loads = 0;
  // MainWindowRig has its RecordingWindowActions append here too, so this must outlive that
  // object.
  std::vector<std::string> calls;

 private:
  std::shared_ptr<ObservationListeners> listeners_ = std::make_shared<ObservationListeners>();
};

}  // namespace velmoria::testing
