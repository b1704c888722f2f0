#pragma once

#include "storage/ConversionLibrary.h"

#include <condition_variable>
#include <thread>

namespace lumvarella
{

/**
    A caller's right to order the conversion of one key, held in the library
    so that other processes wait for it instead of ordering it again. While
    held, a heartbeat keeps it from being taken over; it is released when
    this object goes, whether the conversion was recorded or not.
*/
class ConversionClaim
{
public:
    ConversionClaim (ConversionLibrary& library, juce::String key, int heartbeatIntervalMs = defaultHeartbeatMs);
    ~ConversionClaim();

    /** Asks the library once; on `claimed` the heartbeat starts. */
    ConversionLibrary::Claim tryClaim (juce::Time recordsSince);

    bool isHeld() const noexcept        { return held; }

    /** A sixth of the library's claim lifetime: a claim survives a few missed beats. */
    static constexpr int defaultHeartbeatMs = 10 * 1000;

private:
    void beat();

    ConversionLibrary& library;
    const juce::String key, claimId { juce::Uuid().toString() };
    const int heartbeatIntervalMs;
    bool held = false;

    std::mutex heartbeatLock;
    std::condition_variable heartbeatWake;
    bool stopping = false;
    std::thread heartbeat;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConversionClaim)
};

} // namespace lumvarella
