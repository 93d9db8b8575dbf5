/*
 * Keeps the whole defaults file in memory as one JSON object, root_, which is loaded once in the
 * constructor. Getters decode a copy of an entry under mutex_; set() and remove() change root_ and
 * save it under the same lock, then release it and notify the observers. The corrupt_ flag stands
 * between loading and saving: while it is set, a save must first move the old file aside.
 */
#include "VelmoriaPlatform/Defaults/Defaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "VelmoriaPlatform/Defaults/ApplicationFolders.h"
#include "VelmoriaPlatform/Defaults/AtomicFile.h"
#include "VelmoriaPlatform/Defaults/DefaultsJson.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {
namespace {

using Json = nlohmann::json;

const Logger& logger() {
  static const Logger log("defaults");
  return log;
}

// Missing and failed are kept apart because only a failed read leaves a file on disk that must be
// preserved.
enum class ReadOutcome { read, missing, failed };

ReadOutcome readWholeFile(const std::filesystem::path& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadOutcome::missing : ReadOutcome::failed;
  char buffer[16384];
  ReadOutcome outcome = ReadOutcome::read;
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      // `text` may already hold part of the file; the constructor ignores it for this outcome.
      outcome = ReadOutcome::failed;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return outcome;
}

}  // namespace

Defaults::Defaults(std::filesystem::path file)
    : file_(std::move(file)), observers_(std::make_shared<DefaultsObservers>()) {
  std::string text;
  switch (readWholeFile(file_, text)) {
    case ReadOutcome::missing:
      return;
    case ReadOutcome::failed:
      corrupt_ = true;
      logger().warning("Cannot read " + file_.string() + "; starting with empty defaults");
      return;
    case ReadOutcome::read:
      break;
  }
  // With the last argument false, a syntax error gives a discarded value instead of an exception.
  // An empty file ends up there too, and so counts as corrupt.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    corrupt_ = true;
    logger().warning(file_.string() + " is not a defaults file; starting with empty defaults");
    return;
  }
  root_ = std::move(parsed);
}

Defaults::~Defaults() = default;

std::filesystem::path Defaults::standardFile() {
  return ApplicationFolders::config() / "defaults.json";
}

std::optional<DefaultsValue> Defaults::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = root_.find(key);
  if (found == root_.end()) return std::nullopt;
  // Decoded while the lock is held, because `found` points into root_, which another thread could
  // change.
  return defaultsjson::decode(*found);
}

std::optional<bool> Defaults::boolValue(const std::string& key) const {
  const std::optional<DefaultsValue> found = value(key);
  return found ? found->boolValue() : std::nullopt;
}

std::optional<std::int64_t> Defaults::integerValue(const std::string& key) const {
  const std::optional<DefaultsValue> found = value(key);
  return found ? found->integer() : std::nullopt;
}

std::optional<double> Defaults::realValue(const std::string& key) const {
  const std::optional<DefaultsValue> found = value(key);
  return found ? found->real() : std::nullopt;
}

std::optional<std::string> Defaults::stringValue(const std::string& key) const {
  const std::optional<DefaultsValue> found = value(key);
  if (!found || !found->isString()) return std::nullopt;
  // string() gives a pointer into the local `found`, so the text is copied out before that goes
  // away; the byte, array and dictionary getters do the same.
  return *found->string();
}

std::optional<Bytes> Defaults::bytesValue(const std::string& key) const {
  const std::optional<DefaultsValue> found = value(key);
  if (!found || !found->isBytes()) return std::nullopt;
  return *found->bytes();
}

std::optional<DefaultsValue::Array> Defaults::arrayValue(const std::string& key) const {
  const std::optional<DefaultsValue> found = value(key);
  if (!found || !found->isArray()) return std::nullopt;
  return *found->array();
}

std::optional<DefaultsValue::Dictionary> Defaults::dictionaryValue(const std::string& key) const {
  const std::optional<DefaultsValue> found = value(key);
  if (!found || !found->isDictionary()) return std::nullopt;
  return *found->dictionary();
}

std::vector<std::string> Defaults::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  result.reserve(root_.size());
  for (const auto& item : root_.items()) result.push_back(item.key());
  return result;
}

void Defaults::set(const std::string& key, const DefaultsValue& value) {
  // Encoding comes first because it can throw; at this point neither root_ nor the file has been
  // touched.
  Json element = defaultsjson::encode(value);
  {
    std::lock_guard lock(mutex_);
    const auto found = root_.find(key);
    // An entry that cannot be decoded gives none, which equals no value, so setting such a key
    // always replaces it.
    if (found != root_.end() && defaultsjson::decode(*found) == value) return;
    root_[key] = std::move(element);
    persistLocked();
  }
  // Runs after the lock's scope has ended: mutex_ is not recursive, so an observer that reads or
  // sets a default would otherwise deadlock.
  observers_->notify(key, value);
}

void Defaults::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (root_.erase(key) == 0) return;
    persistLocked();
  }
  observers_->notify(key, std::nullopt);
}

DefaultsObservation Defaults::observe(const std::string& key, Observer observer) {
  // The observation receives observers_ as a weak pointer, so it does not keep the registry alive
  // after this object is gone.
  return DefaultsObservation(observers_, observers_->add(key, std::move(observer)));
}

// The caller must hold mutex_. Write errors stop here, so set() and remove() still go on to
// notify.
void Defaults::persistLocked() {
  if (corrupt_ && !keepCorruptFileAsideLocked()) return;
  try {
    // The replace handler puts a substitute character in place of invalid UTF-8; the default
    // handler would throw, and that exception is not caught here.
    writeFileAtomically(file_, root_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  } catch (const std::filesystem::filesystem_error& error) {
    logger().warning(std::string("Cannot write the defaults: ") + error.what());
  }
}

// Moves the unreadable file out of the way under a name no other file has,
// so that neither this write nor an earlier kept copy is lost.
bool Defaults::keepCorruptFileAsideLocked() {
  const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
  const std::string name = file_.filename().string();
  // With "defaults.json" the names tried are "defaults.json.corrupt", then
  // "defaults.json.2.corrupt", up to "defaults.json.100.corrupt".
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string aside =
        attempt == 1 ? name + ".corrupt" : name + "." + std::to_string(attempt) + ".corrupt";
    const std::filesystem::path target = folder / aside;
    // RENAME_NOREPLACE makes the check for a free name and the rename one step, so a file that
    // appears in between is not overwritten.
    if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      logger().warning("Kept the unreadable defaults file as " + target.string());
      corrupt_ = false;
      return true;
    }
    if (errno == ENOENT) {  // gone meanwhile: nothing left to keep
      corrupt_ = false;
      return true;
    }
    // Only a taken name is worth another attempt. After any other error corrupt_ stays set, so the
    // next change tries again from the first name.
    if (errno != EEXIST) break;
  }
  logger().warning("Cannot keep the unreadable defaults file aside; the defaults are not saved");
  return false;
}

}  // namespace velmoria::platform
