/*
 * Holds one key's pending claim in the conversion library and keeps it fresh from a background
 * thread. tryClaim asks the library once, and on the first `claimed` it sets held and starts beat.
 * beat refreshes the claim every interval until the destructor sets stopping or a refresh finds
 * the claim gone. The destructor wakes and joins that thread before releasing, so no refresh runs
 * after the release.
 */
#include "storage/ConversionClaim.h"
#include "storage/ApplicationLog.h"

#include <system_error>

namespace lumvarella
{

ConversionClaim::ConversionClaim (ConversionLibrary& libraryToUse, juce::String keyToClaim, int intervalMs)
    : library (libraryToUse), key (std::move (keyToClaim)), heartbeatIntervalMs (intervalMs)
{
}

ConversionClaim::~ConversionClaim()
{
    {
        const std::lock_guard<std::mutex> lock (heartbeatLock);
        stopping = true;
    }

    heartbeatWake.notify_all();

    if (heartbeat.joinable())
        heartbeat.join();

    if (held)
        library.releaseClaim (key, claimId);
}

ConversionLibrary::Claim ConversionClaim::tryClaim (juce::Time recordsSince)
{
    const auto outcome = library.claim (key, claimId, recordsSince);

    // A later success while already held starts no second thread; assigning to a joinable
    // std::thread would terminate the process.
    if (outcome != ConversionLibrary::Claim::claimed || held)
        return outcome;

    held = true;

    try
    {
        heartbeat = std::thread ([this] { beat(); });
    }
    catch (const std::system_error&)
    {
        // Without its heartbeat the claim still holds for the library's lifetime of a claim.
        logWithTimestamp ("Could not start the heartbeat of a conversion claim.");
    }

    return outcome;
}

void ConversionClaim::beat()
{
    std::unique_lock<std::mutex> lock (heartbeatLock);

    while (! heartbeatWake.wait_for (lock, std::chrono::milliseconds (heartbeatIntervalMs), [this] { return stopping; }))
    {
        // The lock is dropped around the database call, so the destructor can set stopping without
        // waiting out a slow refresh.
        lock.unlock();
        const auto stillOurs = library.refreshClaim (key, claimId);
        lock.lock();

        if (! stillOurs)
        {
            logWithTimestamp ("The claim on this conversion was taken over by another process.");
            return;
        }
    }
}

} // namespace lumvarella
