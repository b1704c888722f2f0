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

juce::String ServiceClient::getConvertedFilePath() const
{
    const std::lock_guard<std::mutex> lock (fileLock);
    return convertedFilePath;
}

} // namespace lumvarella
