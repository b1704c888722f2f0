#include "service/OrderAnswers.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{
namespace
{
    OrderResult refused (const juce::String& logLine, const juce::String& message)
    {
        logWithTimestamp (logLine);

        // A refusal without words must still tell the user something.
        return { false, message.trim().isNotEmpty() ? message : juce::String ("Voice conversion failed") };
    }

    OrderResult accepted (const juce::String& logLine)
    {
        logWithTimestamp (logLine);
        return { true, {} };
    }

    bool hasNonVoid (const juce::DynamicObject& object, const juce::Identifier& member)
    {
        return object.hasProperty (member) && ! object.getProperty (member).isVoid();
    }
} // namespace

OrderResult interpretOrderAnswer (const juce::var& answer)
{
    if (const auto* array = answer.getArray(); array != nullptr && ! array->isEmpty())
    {
        if (const auto* first = array->getFirst().getDynamicObject())
        {
            if (hasNonVoid (*first, "error"))
            {
                const auto error = first->getProperty ("error").toString();
                return refused ("Order failed with error: " + error, error);
            }

            if (first->hasProperty ("id"))
                return accepted ("Order posted successfully with ID: " + first->getProperty ("id").toString());
        }
    }
    else if (const auto* object = answer.getDynamicObject())
    {
        const auto text = [object] (const char* member) { return object->getProperty (member).toString(); };

        if (object->hasProperty ("error"))
            return refused ("Order failed with error: " + text ("error"), text ("error"));

        if (object->hasProperty ("detail"))
            return refused ("Order failed with detail: " + text ("detail"), text ("detail"));

        if (object->hasProperty ("id") || (object->hasProperty ("status") && text ("status") == "success"))
            return accepted ("Order posted successfully"
                             + (object->hasProperty ("id") ? " with ID: " + text ("id") : juce::String()));

        if (object->hasProperty ("message"))
        {
            const auto message = text ("message");
            const auto line = "Order response contains message: " + message;

            if (message.contains ("success") || message.contains ("submitted"))
                return accepted (line);

            return refused (line, message);
        }
    }

    return refused ("Failed to post order: Invalid or unexpected response format",
                    "Failed to process the order response. Please try again.");
}

OrderResult ServiceClient::postOrder (const juce::String& voiceId, const juce::String& accentId,
                                      const juce::String& recordingId, int pitchCorrection, bool useCalibration)
{
    logWithTimestamp ("Initiating request to post an order with recording ID: " + recordingId);

    const auto session = getSession();

    juce::DynamicObject::Ptr order (new juce::DynamicObject());
    order->setProperty ("original_id", recordingId);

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
    order->setProperty ("conversions", juce::Array<juce::var> { juce::var (conversion) });

    logWithTimestamp ("Order details prepared: Voice ID - " + voiceId + ", Accent ID - " + accentId
                      + ", Pitch Correction - " + juce::String (pitchCorrection));

    return interpretOrderAnswer (sendJsonRequest (juce::URL (endpoints.orders), buildRequestHeaders (session, Exchange::json),
                                                  "POST", toJsonBody (order)));
}

} // namespace lumvarella
