#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "VelmoriaPlatform/Pasteboard/PasteboardFailure.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardItem.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// The thread behind one Pasteboard: it alone touches the X connection. Jobs
// from callers wait in a queue and run one at a time; requests of other
// clients for what we offer are answered in between, also while a job waits
// for another client's answer. The thread runs nothing but its own code, so
// stop() (and the destructor) never runs on it and always joins it.
class PasteboardWorker {
 public:
  struct Answer {
    std::optional<PasteboardFailure> failure;
    Bytes data;
    std::string type;  // the property type the data came with
    std::vector<std::string> names;
    std::int64_t count = 0;
    bool ok = false;
  };

  // The X `display` to connect to (empty: $DISPLAY) and the name of the
  // `selection` to serve and read.
  struct Place {
    std::string display;
    std::string selection;
  };

  // Throws PasteboardError (noDisplay) when the display cannot be used.
  static std::unique_ptr<PasteboardWorker> start(const Place& place, std::chrono::milliseconds timeout);
  ~PasteboardWorker();
  PasteboardWorker(const PasteboardWorker&) = delete;
  PasteboardWorker& operator=(const PasteboardWorker&) = delete;

  // Ends the thread; jobs still waiting are answered noDisplay.
  void stop();
  bool connected() const { return connected_.load(); }

  Answer changeCount();                                             // count
  Answer targets();                                                 // names
  Answer convert(const std::string& target, std::size_t maxBytes);  // data, type
  // Takes the selection and offers `item` in one step, unless the change
  // count is no longer `expectedCount`.
  Answer write(PasteboardItem item, std::optional<std::int64_t> expectedCount);  // ok, count

 private:
  using Clock = std::chrono::steady_clock;

  struct Job {
    enum class Kind { sync, targets, convert, write, verifyTakeover } kind = Kind::sync;
    std::string target;
    std::size_t maxBytes = 0;
    PasteboardItem item;
    std::optional<std::int64_t> expectedCount;
    std::promise<Answer> answer;
  };

  // A conversion we asked another client for.
  struct Receiving {
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t slot = 0;
    std::size_t maxBytes = 0;
    bool incremental = false;
    xcb_atom_t type = XCB_NONE;
    Bytes buffer;
    Clock::time_point deadline;
  };

  // Data we hand to another client in INCR pieces.
  struct Sending {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::shared_ptr<const Bytes> data;
    std::size_t offset = 0;
    Clock::time_point deadline;
  };

  // One target we answer while we own the selection.
  struct Offered {
    xcb_atom_t target = XCB_NONE;
    std::string name;
    xcb_atom_t type = XCB_NONE;  // of the property we answer with
    std::string typeName;
    std::shared_ptr<const Bytes> data;
  };

  // What we offered last, kept after another client took the selection, to
  // tell a clipboard manager's takeover (the same bytes) from new contents.
  struct LastOffer {
    std::string target;
    std::shared_ptr<const Bytes> data;
  };

  PasteboardWorker(xcb_connection_t* connection, std::chrono::milliseconds timeout);
  bool setUp(const std::string& selection);
  Answer submit(std::unique_ptr<Job> job);

  // The thread.
  void run();
  bool drainEvents();
  void handleEvent(const xcb_generic_event_t* event);
  void onOwnerChange(const xcb_generic_event_t* event);
  void startJob(std::unique_ptr<Job> job);
  void startWrite(std::unique_ptr<Job> job);
  void startVerify(std::unique_ptr<Job> job);
  bool waitForVerification(std::unique_ptr<Job>& job);
  void finishActive(Answer answer);
  void expireDeadlines();
  int pollTimeoutMs() const;

  // Round trips and atoms.
  xcb_atom_t atom(const std::string& name);
  std::string atomName(xcb_atom_t atom);
  std::vector<std::string> atomNames(const std::vector<xcb_atom_t>& atoms);
  xcb_window_t currentOwner();
  bool confirmOwnership();

  // Reading from another owner (PasteboardWorker+Reading.cpp).
  void beginConversion(xcb_atom_t target, std::size_t maxBytes);
  std::size_t nextReceiveSlot();
  void onSelectionNotify(const xcb_selection_notify_event_t* event);
  void onReceivedPiece();
  void finishReceiving(std::optional<PasteboardFailure> failure);
  std::vector<std::string> targetNamesFrom(const Bytes& atoms);
  void onAcquireStamp(xcb_timestamp_t time);

  // Answering other clients while we own the selection
  // (PasteboardWorker+Serving.cpp).
  std::vector<Offered> offersFor(PasteboardItem item);
  void onSelectionRequest(const xcb_selection_request_event_t* event);
  // A conversion a requestor asks for: our data for `target`, put into
  // `property` of the `requestor` window.
  struct Conversion {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t target = XCB_NONE;
  };
  bool convertInto(Conversion conversion);
  bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
  void notifyRequestor(const xcb_selection_request_event_t* event, xcb_atom_t property);
  void beginSending(xcb_window_t requestor, xcb_atom_t property, const Offered& offered);
  void onRequestorPropertyDeleted(xcb_window_t window, xcb_atom_t property);
  void dropSending(std::size_t index);
  std::vector<std::string> offeredNames() const;

  xcb_connection_t* connection_;
  std::chrono::milliseconds timeout_;
  std::thread thread_;
  int wakeFd_ = -1;
  std::atomic<bool> connected_{true};

  std::mutex mutex_;  // guards jobs_, stopping_, finished_
  std::deque<std::unique_ptr<Job>> jobs_;
  bool stopping_ = false;
  bool finished_ = false;

  // Everything below belongs to the thread.
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t selection_ = XCB_NONE;
  std::uint8_t xfixesEvent_ = 0;
  std::map<std::string, xcb_atom_t> atoms_;
  std::map<xcb_atom_t, std::string> names_;
  std::int64_t count_ = 0;
  std::set<xcb_timestamp_t> ownStamps_;  // our own owner changes, already counted
  bool owned_ = false;
  xcb_timestamp_t ownTime_ = 0;
  std::vector<Offered> offered_;
  std::optional<LastOffer> lastOffer_;
  std::vector<Offered> pendingOffer_;  // a write waiting for its time stamp
  std::unique_ptr<Job> active_;
  Clock::time_point activeDeadline_;
  std::optional<Receiving> receiving_;
  // The properties that receive conversions, a fixed few used in turn. One
  // whose transfer we abandoned rests before it is used again, because its
  // owner may still write into it.
  std::vector<Clock::time_point> restingUntil_;
  std::size_t nextProperty_ = 0;
  std::vector<Sending> sending_;
  std::size_t maxRequestBytes_ = 0;
};

}  // namespace velmoria::platform
