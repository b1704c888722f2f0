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

juce::StringPairArray ServiceClient::buildRequestHeaders() const
{
    juce::StringPairArray headers (true);

    if (const auto token = csrfToken.get(); token.isNotEmpty())
        headers.set ("X-CSRF-Token", token);

    if (const auto sessionCookie = cookie.get(); sessionCookie.isNotEmpty())
        headers.set ("Cookie", sessionCookie);

    headers.set ("referer", "plugin");
    headers.set ("Content-Type", "application/json");
    return headers;
}

void ServiceClient::setStatus (int code, const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (statusLock);
    statusCode = code;
    statusMessage = message;
}

int ServiceClient::getStatusCode() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return statusCode;
}

juce::String ServiceClient::getStatusMessage() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return statusMessage;
}

juce::String ServiceClient::getConvertedFilePath() const
{
    const std::lock_guard<std::mutex> lock (fileLock);
    return convertedFilePath;
}

void ServiceClient::setCalibrationId (const juce::String& newCalibrationId)
{
    calibrationId = newCalibrationId;
}

} // namespace lumvarella
