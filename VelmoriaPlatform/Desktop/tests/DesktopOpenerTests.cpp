// Files and folders handed to the desktop's opener: one absolute path as an
// argument of its own; for a file, what the opener made of it is told on the
// caller's queue: opened only when it ended with status 0, and a missing
// opener told as such.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Desktop/DesktopOpener.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::platform {
namespace {

// Both launchers are replaced by recorders that share one list, so nothing is started and the
// order of the calls shows. The end is never reported here, which is why an empty callback will
// do.
TEST(DesktopOpenerTest, APathGoesToTheOpenerAsOneAbsoluteArgument) {
  std::vector<std::vector<std::string>> launched;
  const auto queue = DispatchQueue::create("desktop.tests");
  const DesktopOpener opener([&](const std::vector<std::string>& argv) { launched.push_back(argv); },
                             [&](const std::vector<std::string>& argv, const std::shared_ptr<DispatchQueue>&,
                                 const std::function<void(DetachedExit)>&) { launched.push_back(argv); });
  // A leading dash would look like an option to the opener if the name were passed on unchanged;
  // made absolute, it starts with a slash. With /work as the current folder it becomes
  // "/work/-guide with space.html", still one argument.
  opener.openFile("-guide with space.html", queue, {});
  opener.openFolder("/srv/a folder");
  ASSERT_EQ(launched.size(), 2u);
  const std::string relative = (std::filesystem::current_path() / "-guide with space.html").string();
  EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", relative}));
  EXPECT_EQ(launched[1], (std::vector<std::string>{"xdg-open", "/srv/a folder"}));
}

TEST(DesktopOpenerTest, AFileIsOpenedOnlyWhenTheOpenerEndsWell) {
  using Opening = DesktopOpener::FileOpening;
  struct Case {
    const char* what;
    std::optional<DetachedExit> end;  // none: the opener cannot be started
    Opening opening;
  };
  // The default DetachedExit has value 0 but an unknown kind, so this row shows that a zero value
  // alone does not count as opened.
  const Case cases[] = {
      {"exit status 0", DetachedExit{.kind = DetachedExit::Kind::exited, .value = 0}, Opening::opened},
      {"no method available (status 3)", DetachedExit{.kind = DetachedExit::Kind::exited, .value = 3},
       Opening::openerFailed},
      {"ended by a signal", DetachedExit{.kind = DetachedExit::Kind::signalled, .value = 9},
       Opening::openerFailed},
      {"its end unknown", DetachedExit{}, Opening::openerFailed},
      {"no xdg-open", std::nullopt, Opening::noOpener},
  };
  const auto queue = DispatchQueue::create("desktop.tests");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DesktopOpener opener([](const std::vector<std::string>&) {},
                               [&c](const std::vector<std::string>&, const std::shared_ptr<DispatchQueue>& on,
                                    std::function<void(DetachedExit)> ended) {
                                 // Thrown from within openFile(), this must reach the callback as
                                 // `noOpener` and not escape to the caller.
                                 if (!c.end) throw LaunchError("xdg-open is not on PATH", ENOENT);
                                 // The end is copied into the task, which therefore does not
                                 // depend on the case it came from.
                                 on->async([ended = std::move(ended), end = *c.end] { ended(end); });
                               });
    // A promise can only be moved, while std::function needs a copyable callable, hence the shared
    // pointer. It also keeps the promise alive for a late callback when the wait below gives up.
    auto told = std::make_shared<std::promise<std::pair<Opening, bool>>>();
    opener.openFile("/usr/share/velmoria-remote/user-guide.html", queue, [told, queue](Opening opening) {
      told->set_value({opening, queue->isCurrent()});
    });
    auto answer = told->get_future();
    // The bounded wait turns a callback that never comes into a failure instead of a hang.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [opening, onQueue] = answer.get();
    EXPECT_EQ(opening, c.opening);
    EXPECT_TRUE(onQueue) << "told within the call, or off the queue";
  }
}

// There is no explicit expectation: an exception escaping from openFolder() would itself fail the
// test.
TEST(DesktopOpenerTest, AMissingOpenerIsOnlyLoggedForAFolder) {
  const DesktopOpener opener(
      [](const std::vector<std::string>&) { throw LaunchError("xdg-open: not found", ENOENT); });
  opener.openFolder("/tmp");  // only logged
}

}  // namespace
}  // namespace velmoria::platform
