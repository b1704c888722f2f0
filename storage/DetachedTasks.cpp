#include "storage/DetachedTasks.h"

#include <juce_events/juce_events.h>

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace lumvarella
{
namespace
{
    struct RunningTasks
    {
        std::mutex mutex;
        std::condition_variable ended;
        int count = 0;
    };

    RunningTasks& getRunningTasks()
    {
        // Never destroyed: a task may end while the process shuts down.
        static auto* tasks = new RunningTasks();
        return *tasks;
    }

    /*  A detached task runs this library's code, so the library must not be
        unloaded (a host closing the plug-in) or the process torn down under
        it. JUCE's shutdown, which a plug-in's wrapper runs before unloading,
        and static destruction both wait for the tasks, at most one service
        time-out and a little more.
    */
    constexpr int drainTimeoutMs = 35000;

    struct DrainAtShutdown final : public juce::DeletedAtShutdown
    {
        ~DrainAtShutdown() override     { waitForDetachedTasks (drainTimeoutMs); clearSingletonInstance(); }

        JUCE_DECLARE_SINGLETON (DrainAtShutdown, false)
    };

    JUCE_IMPLEMENT_SINGLETON (DrainAtShutdown)

    struct DrainBeforeUnload
    {
        ~DrainBeforeUnload()            { waitForDetachedTasks (drainTimeoutMs); }
    } drainBeforeUnload;

    void changeCount (int delta)
    {
        auto& tasks = getRunningTasks();
        {
            const std::lock_guard<std::mutex> lock (tasks.mutex);
            tasks.count += delta;
        }
        tasks.ended.notify_all();
    }
} // namespace

bool launchDetachedTask (std::function<void()> task)
{
    DrainAtShutdown::getInstance();

    // The network library's global state (and its TLS library's) is set up
    // here, on the launching thread, once: set up lazily on a short-lived
    // thread it would be left behind when that thread ends.
    static const auto networkReady = curl_global_init (CURL_GLOBAL_DEFAULT);
    juce::ignoreUnused (networkReady);

    changeCount (1);

    try
    {
        // A std::thread rather than juce::Thread::launch, whose self-deleting
        // thread races with its own start-up lock.
        std::thread ([work = std::move (task)]() mutable
        {
            work();
            work = nullptr;     // what it held goes before it counts as ended
            changeCount (-1);
        }).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        changeCount (-1);
        return false;
    }
}

int getNumRunningDetachedTasks()
{
    auto& tasks = getRunningTasks();
    const std::lock_guard<std::mutex> lock (tasks.mutex);
    return tasks.count;
}

bool waitForDetachedTasks (int timeoutMs)
{
    auto& tasks = getRunningTasks();
    std::unique_lock<std::mutex> lock (tasks.mutex);
    return tasks.ended.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return tasks.count == 0; });
}

} // namespace lumvarella
