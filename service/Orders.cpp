/*
 * Builds one conversion order for a recording, posts it, and hands the service's JSON answer to
 * interpretOrderAnswer for the result. The session is read once, so the calibration choice and the
 * request use the same snapshot.
 */
#include "service/AnswerInterpreters.h"
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{
OrderResult ServiceClient::postOrder (const juce::String& voiceId, const juce::String& accentId,
                                      const juce::String& recordingId, int pitchCorrection, bool useCalibration)
{
    logWithTimestamp ("Initiating request to post an order with recording ID: " + recordingId);

    const auto session = getSession();

    juce::DynamicObject::Ptr order (new juce::DynamicObject());
    order->setProperty ("original_id", recordingId);

    // Calibration is sent only when the caller asks for it and the session holds a calibration id.
    // Otherwise use_calibration is false and no id is sent.
    if (const auto& calibration = session.calibrationId; calibration.isNotEmpty() && useCalibration)
    {
        order->setProperty ("calibration_id", calibration);
        order->setProperty ("use_calibration", true);
        logWithTimestamp ("Calibration ID set to: " + calibration);
    }
    else
    {
        order->setProperty ("use_calibration", false);
        logWithTimestamp ("No calibration applied for this order.");
    }

    auto conversion = new juce::DynamicObject();
    conversion->setProperty ("voice_id", voiceId);
    conversion->setProperty ("accent_id", accentId);
    conversion->setProperty ("semitones_correction", pitchCorrection);
    // The order always carries a one-element conversions array. The var wrapping the DynamicObject
    // holds a counted reference to it.
    order->setProperty ("conversions", juce::Array<juce::var> { juce::var (conversion) });

    logWithTimestamp ("Order details prepared: Voice ID - " + voiceId + ", Accent ID - " + accentId
                      + ", Pitch Correction - " + juce::String (pitchCorrection));

    return interpretOrderAnswer (exchangeJson (juce::URL (endpoints.orders), session, "POST", toJsonBody (order)).value);
}

} // namespace lumvarella
