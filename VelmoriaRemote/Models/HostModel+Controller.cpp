// The controller's reports, and the disconnect commands.
#include <set>

#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Models/HostModelRules.h"

namespace velmoria {

// The copies of the controller's state are taken before the phase is decided, because the decision
// below reads connections() and whoever hears of the new phase should find the matching list.
// While sharing is off, a report can only lead to the off phase.
void HostModel::controllerChanged() {
  sessionAllowsInput_.set(controller_->sessionAllowsInput());
  isCaptureStuck_.set(controller_->isCaptureStuck());
  connections_.set(controller_->connections());
  trust_->setWatching(!connections().empty());
  if (!isOn()) {
    phase_.set(Phase::off());
    return;
  }
  // waitingFrom_ is the connection count openLinkTask() noted before opening the invitation: with
  // 1 then and 2 now, the rule can tell a newcomer from the viewers already there.
  switch (HostModelRules::afterControllerChange(phase(), {.controllerWaiting = controller_->isWaiting(),
                                                          .adding = adding_,
                                                          .connections = connections().size(),
                                                          .waitingFrom = waitingFrom_})) {
    case HostModelRules::AfterControllerChange::nothing:
      break;
    case HostModelRules::AfterControllerChange::viewerCameIn:
      // Cleared before start(), otherwise a later restart() would open another invitation.
      adding_ = false;
      start();
      break;
    case HostModelRules::AfterControllerChange::reopen:
      beginAdding();
      break;
    case HostModelRules::AfterControllerChange::start:
      start();
      break;
  }
}

void HostModel::disconnectAll() {
  // Seats and pairs are gathered when the task runs, so viewers who came or went since the call
  // are accounted for.
  post([](HostModel& model) {
    std::vector<int> seats;
    for (const Connection& connection : model.controller_->connections()) seats.push_back(connection.id);
    std::set<Bytes> pairs;
    for (const MacPairRecord& record : model.pairs_->records()) pairs.insert(record.id);
    // Every stored device counts a user disconnect, connected or not.
    model.controller_->disconnect(seats, pairs);
    model.controller_->cancelRequest(addDeviceRequest);
  });
}

// The id and pair are copied before the controller is called, so `connection` may refer into
// connections(), which a change report replaces.
void HostModel::disconnect(const Connection& connection) {
  std::set<Bytes> pairs;
  if (connection.pair) pairs.insert(*connection.pair);
  controller_->disconnect({connection.id}, pairs);
}

std::optional<HostModel::Connection> HostModel::connection(const MacPairRecord& record) const {
  for (const Connection& connection : connections()) {
    if (connection.pair && *connection.pair == record.id) return connection;
  }
  return std::nullopt;
}

void HostModel::showPermissionGuide(PermissionGuide::Pane pane, std::optional<QRect> source) {
  // Made on first use and then kept. The model owns the guide, so the guide's callbacks hold the
  // model weakly; a strong hold would keep both alive forever.
  if (!guide_) {
    const MirrorPermissions permissions = services_.permissions;
    const std::weak_ptr<HostModel> weak = weak_from_this();
    guide_ = PermissionGuide::create(
        [permissions](PermissionGuide::Pane which) {
          return which == PermissionGuide::Pane::accessibility ? permissions.inputPostingAllowed()
                                                               : permissions.screenCaptureAllowed();
        },
        [weak](PermissionGuide::Pane which) {
          const auto model = weak.lock();
          if (!model) return false;
          if (which == PermissionGuide::Pane::accessibility) return model->hasControlPermission();
          // A granted permission is not enough: the answer stays false until the phase has left
          // needsScreenRecording as well.
          return model->hasScreenRecording_ && model->phase().value != Phase::Case::needsScreenRecording;
        },
        [weak] {
          if (const auto model = weak.lock()) model->refreshPermissions();
        },
        services_.guide);
  }
  guide_->guide(pane, source);
}

}  // namespace velmoria
