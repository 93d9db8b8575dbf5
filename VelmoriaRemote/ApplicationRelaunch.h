#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmoria {

// Relaunching the application (to finish an update): this executable, as it
// is on disk now, is started detached and waits for this process to end;
// then `quit` ends the application. When it cannot be started the
// application goes on running (logged): the update takes effect at the next
// start. `launch` starts a program once this process has ended
// (DetachedProcess::startAfterExit unless a test gives another).
void relaunchApplication(const std::function<void()>& quit);
void relaunchApplication(const std::function<void()>& quit,
                         const std::function<void(const std::vector<std::string>& argv)>& launch);

// The application may quit for an update: no viewer is connected to this
// computer and the viewer window has no route (connected or connecting) to
// another one.
std::function<bool()> canQuitForUpdate(std::function<bool()> hasHostConnections,
                                       std::function<bool()> viewerHasRoute);

}  // namespace velmoria
