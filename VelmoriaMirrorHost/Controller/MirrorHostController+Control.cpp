#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"

namespace velmoria {

// Control goes to the newest asker: every other seat is told to give it up
// first, then this one to take it (the seat that has it is told again).
void MirrorHostController::grantControl(int id) {
  auto seat = seats_.find(id);
  if (seat == seats_.end() || !seat->second.connected) return;
  for (int other : order_) {
    if (other == id) continue;
    auto found = seats_.find(other);
    if (found != seats_.end()) found->second.session->setControlledAsync(false);
  }
  seat->second.session->setControlledAsync(true);
  controller_ = id;
  publishConnections();
}

void MirrorHostController::disconnect(const std::vector<int>& seats, const std::set<Bytes>& pairs) {
  std::set<Bytes> cut = pairs;
  for (int id : seats) {
    auto seat = seats_.find(id);
    if (seat != seats_.end() && seat->second.pair) cut.insert(*seat->second.pair);
  }
  {
    std::lock_guard lock(disconnects_->lock);
    disconnects_->count += 1;
    for (const Bytes& pair : cut) disconnects_->last[pair] = disconnects_->count;
  }
  const std::set<int> given(seats.begin(), seats.end());
  const std::vector<int> order = order_;
  for (int id : order) {
    auto seat = seats_.find(id);
    if (seat == seats_.end()) continue;
    if (given.count(id) || (seat->second.pair && cut.count(*seat->second.pair))) removeSeat(id, false);
  }
  publishConnections();
}

}  // namespace velmoria
