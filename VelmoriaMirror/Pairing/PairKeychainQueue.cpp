#include "VelmoriaMirror/Pairing/PairKeychainQueue.h"

#include <cassert>
#include <utility>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

std::shared_ptr<PairKeychainQueue> PairKeychainQueue::create(std::shared_ptr<platform::MainQueue> main) {
  std::shared_ptr<PairKeychainQueue> queue(new PairKeychainQueue(std::move(main)));
  // The questions are told on the keychain queue; the news crosses to the
  // main thread holding the queue weakly.
  queue->prompts_ = std::make_shared<platform::KeychainPrompts>(
      [weak = std::weak_ptr<PairKeychainQueue>(queue), main = queue->main_](bool asking) {
        main->post([weak, asking] {
          if (const auto self = weak.lock()) self->setAsking(asking);
        });
      });
  return queue;
}

PairKeychainQueue::PairKeychainQueue(std::shared_ptr<platform::MainQueue> main)
    : main_(std::move(main)), queue_(platform::DispatchQueue::create("mirror.keychain")) {}

PairKeychainQueue::~PairKeychainQueue() {
  // The call under way returns at once; releasing the queue waits for it.
  prompts_->cancel();
  queue_.reset();
}

void PairKeychainQueue::perform(Start start) {
  assert(main_->isMainThread());
  waiting_.push_back(std::move(start));
  if (!busy_) startNext();
}

void PairKeychainQueue::startNext() {
  busy_ = true;
  while (!waiting_.empty()) {
    Start start = std::move(waiting_.front());
    waiting_.pop_front();
    Work work = start();
    if (!work) continue;
    // The work holds nothing of this object: a release while it runs
    // happens here, on the main thread.
    queue_->async([weak = weak_from_this(), main = main_, work = std::move(work)] {
      Finish finish = work();
      main->post([weak, finish = std::move(finish)] {
        if (const auto self = weak.lock()) self->finished(finish);
      });
    });
    return;
  }
  busy_ = false;
}

void PairKeychainQueue::finished(const Finish& finish) {
  if (finish) finish();
  startNext();
}

void PairKeychainQueue::setAsking(bool asking) {
  if (asking == asking_) return;
  asking_ = asking;
  onAskingChange.announce();
}

}  // namespace velmoria
