/*
 * Turns pasteboard calls into requests to a worker and its failed answers into PasteboardError.
 * Each call borrows the worker through a shared pointer taken under the mutex, then waits for its
 * answer without the lock. After close the pointer is null and further requests throw noDisplay.
 */
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"

#include <utility>

#include "VelmoriaPlatform/Pasteboard/PasteboardText.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardWorker.h"

namespace velmoria::platform {

namespace {

// The answer's failure as the error callers see; a failed answer names one.
[[noreturn]] void fail(const PasteboardWorker::Answer& answer) {
  throw PasteboardError(answer.failure.value_or(PasteboardFailure::noDisplay));
}

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::open(const std::string& display, const std::string& name,
                                             std::chrono::milliseconds timeout) {
  auto worker = PasteboardWorker::start({.display = display, .selection = name}, timeout);
  return std::shared_ptr<Pasteboard>(new Pasteboard(name, std::move(worker)));
}

Pasteboard::Pasteboard(std::string name, std::unique_ptr<PasteboardWorker> worker)
    : name_(std::move(name)), worker_(std::move(worker)) {}

Pasteboard::~Pasteboard() {
  close();
}

void Pasteboard::close() {
  std::shared_ptr<PasteboardWorker> worker;
  {
    std::lock_guard lock(mutex_);
    // Moving the pointer out under the lock makes a second close, such as the destructor's, find
    // nothing to stop.
    worker = std::move(worker_);
  }
  // Calls still in progress are answered noDisplay; the last of them lets
  // go of the worker.
  if (worker) worker->stop();
}

std::shared_ptr<PasteboardWorker> Pasteboard::worker() const {
  std::lock_guard lock(mutex_);
  if (!worker_) throw PasteboardError(PasteboardFailure::noDisplay);
  return worker_;
}

bool Pasteboard::connected() const {
  std::lock_guard lock(mutex_);
  return worker_ && worker_->connected();
}

std::int64_t Pasteboard::changeCount() {
  const auto answer = worker()->changeCount();
  if (!answer.ok) fail(answer);
  return answer.count;
}

std::vector<std::string> Pasteboard::types() {
  auto answer = worker()->targets();
  if (answer.ok) return std::move(answer.names);
  // A selection without an owner is simply empty, not an error.
  if (answer.failure == PasteboardFailure::noOwner) return {};
  fail(answer);
}

Bytes Pasteboard::data(const std::string& type, std::size_t maxBytes) {
  auto answer = worker()->convert(type, maxBytes);
  if (!answer.ok) fail(answer);
  return std::move(answer.data);
}

std::optional<std::string> Pasteboard::string(std::size_t maxBytes) {
  const auto target = PasteboardText::preferredTarget(types());
  if (!target) return std::nullopt;
  const auto answer = worker()->convert(*target, maxBytes);
  if (!answer.ok) fail(answer);
  // The type named in the answer wins over the one requested, since it describes the bytes that
  // came back.
  auto text = PasteboardText::decode(answer.type.empty() ? *target : answer.type, answer.data);
  if (!text) throw PasteboardError(PasteboardFailure::refused);
  return text;
}

std::int64_t Pasteboard::prepareForNewContents() {
  // Asked before locking, because worker() takes the same mutex and would deadlock.
  const std::int64_t count = changeCount();
  std::lock_guard lock(mutex_);
  prepared_ = count;
  return count;
}

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  std::optional<std::int64_t> expected;
  {
    std::lock_guard lock(mutex_);
    // Taking the count out lets one prepare guard a single write. With a prepared count of 7, the
    // next write expects 7 and the one after expects nothing; an empty write uses it up too.
    expected = std::exchange(prepared_, std::nullopt);
  }
  if (items.empty()) return false;
  return worker()->write(items.front(), expected).ok;
}

}  // namespace velmoria::platform
