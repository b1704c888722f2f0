#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace standin
{

/** Sleeps for the given time in short steps, ending early when stopping is
    raised; true when the whole time passed. */
inline bool waitUnlessStopping (int milliseconds, const std::atomic<bool>& stopping)
{
    for (int waited = 0; waited < milliseconds; waited += 20)
    {
        if (stopping)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (std::min (20, milliseconds - waited)));
    }

    return ! stopping;
}

} // namespace standin
