/*
 * Holds one ServiceClient's session and its small shared texts behind two mutexes, and wraps JSON
 * exchanges with the client's stop check and time limit. The session is copied out whole under
 * sessionLock and changed only through changeSession, so an exchange never sees half of a replaced
 * session. exchangeJson combines a caller's cancel flag with stopAllRequests through
 * withStopCheck. Listing failures are kept under textsLock for other threads to read.
 */
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{

ServiceClient::ServiceClient()
    : ServiceClient (ServiceEndpoints::standard())
{
}

ServiceClient::ServiceClient (ServiceEndpoints endpointsToUse, RetryTiming timingToUse)
    : endpoints (std::move (endpointsToUse)), timing (timingToUse)
{
}

Session ServiceClient::getSession() const
{
    const std::lock_guard<std::mutex> lock (sessionLock);
    return currentSession;
}

void ServiceClient::setSession (Session newSession)
{
    changeSession ([&newSession] (Session& current) { current = std::move (newSession); });
}

void ServiceClient::setCalibrationId (const juce::String& newCalibrationId)
{
    changeSession ([&newCalibrationId] (Session& current) { current.calibrationId = newCalibrationId; });
}

TransferProgress ServiceClient::withStopCheck (TransferProgress progress) const
{
    return [this, progress = std::move (progress)] (juce::int64 done, juce::int64 total)
    {
        // requestsStopped is tested first, so once stopAllRequests has been called the caller's
        // callback is no longer consulted. The lambda keeps this, so it must not be used after the
        // client is gone.
        return ! requestsStopped && (progress == nullptr || progress (done, total));
    };
}

JsonAnswer ServiceClient::exchangeJson (const juce::URL& address, const Session& session, const juce::String& method,
                                        const juce::String& body, const std::atomic<bool>* cancelRequested) const
{
    // A null flag means only stopAllRequests and the time limit can end the exchange; the byte
    // counts are ignored.
    const auto keepGoing = [cancelRequested] (juce::int64, juce::int64) { return cancelRequested == nullptr || ! cancelRequested->load(); };
    return exchangeJsonAnswer (address, buildRequestHeaders (session, Exchange::json), method, body, withStopCheck (keepGoing),
                               timing.answerTimeLimitMs);
}

void ServiceClient::recordListingProblem (const juce::String& logLine, const JsonAnswer& answer)
{
    logWithTimestamp (logLine);

    const std::lock_guard<std::mutex> lock (textsLock);
    listingProblem = answer.describeProblem();
    failedListingAnswer = answer.value;
}

juce::var ServiceClient::getFailedListingAnswer() const
{
    const std::lock_guard<std::mutex> lock (textsLock);
    return failedListingAnswer;
}

juce::String ServiceClient::getListingProblem() const
{
    const std::lock_guard<std::mutex> lock (textsLock);
    return listingProblem;
}

juce::String ServiceClient::getConvertedFilePath() const
{
    const std::lock_guard<std::mutex> lock (textsLock);
    return convertedFilePath;
}

} // namespace lumvarella
