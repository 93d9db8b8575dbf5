// An updater plug-in for the tests: every check "finds" an update and asks
// whether it may relaunch, numbering its questions from 1. When the answer is
// "not now" it waits for the application to resume that question; either way
// it then asks the application to relaunch. Starting it hands one piece of
// work to the main thread from a thread of its own. The tests read what
// happened through the fake_updater_* functions.
#include <memory>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Updates/UpdaterPluginAbi.h"

namespace {

struct Question {
  VelmoriaUpdater* updater;
  int number;
};

struct Record {
  int starts = 0;
  int checks = 0;
  int postponed = 0;
  int resumes = 0;
  int resumedQuestion = 0;  // the last question resumed
  int postedRuns = 0;
  int alive = 0;
};
Record record;

}  // namespace

struct VelmoriaUpdater {
  const VelmoriaUpdaterHost* host;
  // Kept until the updater goes, as the interface asks of a plug-in.
  std::vector<std::unique_ptr<Question>> questions;
};

namespace {

VelmoriaUpdater* create(const VelmoriaUpdaterHost* host) {
  if (host == nullptr || host->abiVersion != VELMORIA_UPDATER_ABI_VERSION) return nullptr;
  ++record.alive;
  return new VelmoriaUpdater{host, {}};
}

void start(VelmoriaUpdater* updater) {
  ++record.starts;
  const VelmoriaUpdaterHost* host = updater->host;
  std::thread worker([host] {
    host->post(
        host->context, [](void*) { ++record.postedRuns; }, nullptr);
  });
  worker.join();
}

void resume(void* context) {
  const Question& question = *static_cast<Question*>(context);
  ++record.resumes;
  record.resumedQuestion = question.number;
  const VelmoriaUpdaterHost* host = question.updater->host;
  host->relaunch(host->context);
}

void checkForUpdates(VelmoriaUpdater* updater) {
  ++record.checks;
  updater->questions.push_back(
      std::make_unique<Question>(Question{updater, static_cast<int>(updater->questions.size()) + 1}));
  const VelmoriaUpdaterHost* host = updater->host;
  if (host->postponeRelaunch(host->context, resume, updater->questions.back().get()) != 0) {
    ++record.postponed;
    return;
  }
  host->relaunch(host->context);
}

void destroy(VelmoriaUpdater* updater) {
  delete updater;
  --record.alive;
}

const VelmoriaUpdaterPlugin plugin = {VELMORIA_UPDATER_ABI_VERSION, create, start, checkForUpdates, destroy};

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT const VelmoriaUpdaterPlugin* velmoria_updater_plugin(void) {
  return &plugin;
}
FAKE_EXPORT void fake_updater_reset(void) {
  record = Record{};
}
FAKE_EXPORT int fake_updater_starts(void) {
  return record.starts;
}
FAKE_EXPORT int fake_updater_checks(void) {
  return record.checks;
}
FAKE_EXPORT int fake_updater_postponed(void) {
  return record.postponed;
}
FAKE_EXPORT int fake_updater_resumes(void) {
  return record.resumes;
}
FAKE_EXPORT int fake_updater_resumed_question(void) {
  return record.resumedQuestion;
}
FAKE_EXPORT int fake_updater_posted_runs(void) {
  return record.postedRuns;
}
FAKE_EXPORT int fake_updater_alive(void) {
  return record.alive;
}
