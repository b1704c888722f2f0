#pragma once

#include <functional>

namespace lumvarella
{

/** Starts a short task on a thread of its own that nobody joins, such as a
    sign-in or an update check that a closing window must not wait for. The
    task must hold by shared ownership or safe pointer whatever it touches.
    Returns false when the system refuses a thread (the task then never runs).
*/
bool launchDetachedTask (std::function<void()> task);

/** The number of detached tasks still running. */
int getNumRunningDetachedTasks();

/** Waits until no detached task runs or the time-out passes; true when none runs. */
bool waitForDetachedTasks (int timeoutMs);

} // namespace lumvarella
