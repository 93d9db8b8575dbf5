#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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
// for another client's answer.
class PasteboardWorker {
 public:
  struct Answer {
    std::optional<PasteboardFailure> failure;
    Bytes data;
    std::vector<std::string> names;
    std::int64_t count = 0;
    bool ok = false;
  };

  static std::unique_ptr<PasteboardWorker> start(const std::string& display, const std::string& selection,
                                                 std::chrono::milliseconds timeout,
                                                 PasteboardFailure* failure);
  ~PasteboardWorker();
  PasteboardWorker(const PasteboardWorker&) = delete;
  PasteboardWorker& operator=(const PasteboardWorker&) = delete;

  bool connected() const { return connected_.load(); }

  Answer changeCount();                                             // count
  Answer targets();                                                 // names
  Answer convert(const std::string& target, std::size_t maxBytes);  // data
  Answer acquire();                                                 // count
  Answer offer(PasteboardItem item);                                // ok

 private:
  using Clock = std::chrono::steady_clock;

  struct Job {
    enum class Kind { sync, targets, convert, acquire, offer } kind = Kind::sync;
    std::string target;
    std::size_t maxBytes = 0;
    PasteboardItem item;
    std::promise<Answer> answer;
  };

  // A conversion we asked another client for.
  struct Receiving {
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t slot = 0;
    std::size_t maxBytes = 0;
    bool incremental = false;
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

  struct Offered {
    xcb_atom_t type = XCB_NONE;
    std::string name;
    std::shared_ptr<const Bytes> data;
  };

  PasteboardWorker(xcb_connection_t* connection, std::chrono::milliseconds timeout);
  bool setUp(const std::string& selection);
  Answer submit(std::unique_ptr<Job> job);

  // The thread.
  void run();
  bool drainEvents();
  void handleEvent(const xcb_generic_event_t* event);
  void startJob(std::unique_ptr<Job> job);
  void finishActive(Answer answer);
  void expireDeadlines();
  int pollTimeoutMs() const;

  // Round trips and atoms.
  xcb_atom_t atom(const std::string& name);
  std::string atomName(xcb_atom_t atom);
  std::vector<std::string> atomNames(const std::vector<xcb_atom_t>& atoms);
  xcb_window_t currentOwner();
  bool confirmOwnership();

  // Reading from another owner.
  void beginConversion(xcb_atom_t target, std::size_t maxBytes);
  void onSelectionNotify(const xcb_selection_notify_event_t* event);
  void onReceivedPiece();
  void finishReceiving(std::optional<PasteboardFailure> failure);
  std::vector<std::string> targetNamesFrom(const Bytes& atoms);

  // Answering other clients while we own the selection.
  void onSelectionRequest(const xcb_selection_request_event_t* event);
  void notifyRequestor(const xcb_selection_request_event_t* event, xcb_atom_t property);
  void beginSending(const xcb_selection_request_event_t* event, xcb_atom_t property, const Offered& offered);
  void onRequestorPropertyDeleted(xcb_window_t window, xcb_atom_t property);
  void dropSending(std::size_t index);
  std::vector<std::string> offeredNames() const;
  void onAcquireStamp(xcb_timestamp_t time);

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
  std::unique_ptr<Job> active_;
  Clock::time_point activeDeadline_;
  std::optional<Receiving> receiving_;
  // Names of the properties that receive conversions, used in turn. One
  // whose transfer we abandoned is replaced by a fresh name, because its
  // owner may still write pieces into it.
  std::vector<std::string> receiveNames_;
  unsigned nextProperty_ = 0;
  unsigned nameSerial_ = 0;
  std::vector<Sending> sending_;
  std::size_t maxRequestBytes_ = 0;
};

}  // namespace velmoria::platform
