#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "VelmoriaPlatform/Pasteboard/PasteboardWorker.h"

namespace velmoria::platform {

namespace {

template <typename T>
std::optional<T> failed(PasteboardFailure* out, const PasteboardWorker::Answer& answer) {
  if (out && answer.failure) *out = *answer.failure;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::named(const std::string& name, PasteboardFailure* failure) {
  static std::mutex mutex;
  // Kept until the process ends: what a pasteboard offers must outlive its
  // callers. Its threads are joined at exit.
  static std::map<std::pair<std::string, std::string>, std::shared_ptr<Pasteboard>> registry;
  const char* display = std::getenv("DISPLAY");
  const auto key = std::make_pair(std::string(display ? display : ""), name);
  std::lock_guard lock(mutex);
  auto& slot = registry[key];
  if (!slot || !slot->connected()) {
    slot.reset();
    slot = open(key.first, name, std::chrono::milliseconds(2000), failure);
  }
  return slot;
}

std::shared_ptr<Pasteboard> Pasteboard::open(const std::string& display, const std::string& name,
                                             std::chrono::milliseconds timeout, PasteboardFailure* failure) {
  auto worker = PasteboardWorker::start(display, name, timeout, failure);
  if (!worker) return nullptr;
  return std::shared_ptr<Pasteboard>(new Pasteboard(name, std::move(worker)));
}

Pasteboard::Pasteboard(std::string name, std::unique_ptr<PasteboardWorker> worker)
    : name_(std::move(name)), worker_(std::move(worker)) {}

Pasteboard::~Pasteboard() = default;

bool Pasteboard::connected() const {
  return worker_->connected();
}

std::int64_t Pasteboard::changeCount() {
  return worker_->changeCount().count;
}

std::vector<std::string> Pasteboard::types(PasteboardFailure* failure) {
  auto answer = worker_->targets();
  if (!answer.ok && failure && answer.failure) *failure = *answer.failure;
  return std::move(answer.names);
}

std::optional<Bytes> Pasteboard::data(const std::string& type, PasteboardFailure* failure,
                                      std::size_t maxBytes) {
  auto answer = worker_->convert(type, maxBytes);
  if (!answer.ok) return failed<Bytes>(failure, answer);
  return std::move(answer.data);
}

std::optional<std::string> Pasteboard::string(PasteboardFailure* failure) {
  auto bytes = data(textType, failure);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::int64_t Pasteboard::prepareForNewContents() {
  return worker_->acquire().count;
}

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  if (items.empty()) return false;
  return worker_->offer(items.front()).ok;
}

}  // namespace velmoria::platform
