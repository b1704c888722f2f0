#include "service/ServiceClient.h"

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
        return ! requestsStopped && (progress == nullptr || progress (done, total));
    };
}

juce::String ServiceClient::getConvertedFilePath() const
{
    const std::lock_guard<std::mutex> lock (fileLock);
    return convertedFilePath;
}

} // namespace lumvarella
