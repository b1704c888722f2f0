#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{

juce::var ServiceClient::getCalibrations()
{
    logWithTimestamp ("Initiating request to retrieve available calibrations.");

    auto answer = sendJsonRequest (juce::URL (endpoints.calibration), buildRequestHeaders (getSession(), Exchange::json), "GET", {}, withStopCheck());

    logWithTimestamp (isJsonObject (answer) ? "Successfully retrieved available calibrations."
                                        : "Failed to retrieve available calibrations.");
    return answer;
}

} // namespace lumvarella
