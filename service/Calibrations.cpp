/*
 * Fetches the calibration listing with the current session and returns the parsed JSON answer
 * unchanged, logging success only when that answer is a JSON object.
 */
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{

juce::var ServiceClient::getCalibrations()
{
    logWithTimestamp ("Initiating request to retrieve available calibrations.");

    auto answer = exchangeJson (juce::URL (endpoints.calibration), getSession()).value;

    logWithTimestamp (isJsonObject (answer) ? "Successfully retrieved available calibrations."
                                        : "Failed to retrieve available calibrations.");
    return answer;
}

} // namespace lumvarella
