#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"
#include "storage/Utf8Text.h"

namespace lumvarella
{

juce::String ServiceClient::uploadFile (const juce::String& filePath, const juce::String& endpoint,
                                        const juce::StringPairArray& fields)
{
    auto address = juce::URL (endpoint).withFileToUpload ("data", juce::File (filePath), "audio/wav");

    for (int i = 0; i < fields.size(); ++i)
        address = address.withParameter (fields.getAllKeys()[i], fields.getAllValues()[i]);

    juce::StringPairArray headers (true);
    headers.set ("X-CSRF-Token", csrfToken.get());
    headers.set ("Cookie", cookie.get());
    headers.set ("referer", "plugin");

    int httpStatus = 0;
    juce::StringPairArray responseHeaders (true);   // filled, not read
    const auto stream = openServiceStream (address, juce::URL::ParameterHandling::inPostData,
                                           headersToString (headers), httpStatus, &responseHeaders);

    if (stream == nullptr || httpStatus != 200)
    {
        logWithTimestamp ("File upload failed! Status Code: " + juce::String (httpStatus));
        return {};
    }

    const auto answer = parseJsonAnswer (readValidUtf8 (*stream));
    logWithTimestamp ("File upload successful!");

    if (auto* object = answer.getDynamicObject(); object != nullptr && object->hasProperty ("id"))
        return object->getProperty ("id").toString();

    return {};
}

juce::String ServiceClient::uploadRecording (const juce::String& filePath, const juce::String& targetFolderId,
                                             const juce::String& recordingName)
{
    logWithTimestamp ("Initiating upload of recording. File path: " + filePath + ", Folder ID: " + targetFolderId
                      + ", Recording name: " + recordingName);

    juce::StringPairArray fields;
    fields.set ("parent_folder_id", targetFolderId);
    fields.set ("microphone", "file");
    fields.set ("label", recordingName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));

    const auto id = uploadFile (filePath, endpoints.recordings, fields);

    logWithTimestamp (id.isNotEmpty() ? "Recording uploaded successfully. File ID: " + id
                                      : juce::String ("Failed to upload recording."));
    return id;
}

juce::String ServiceClient::uploadCalibrationFile (const juce::String& filePath, const juce::String& calibrationName)
{
    logWithTimestamp ("Initiating calibration file upload. File path: " + filePath);

    juce::StringPairArray fields;
    fields.set ("name", calibrationName);

    const auto id = uploadFile (filePath, endpoints.calibration, fields);

    logWithTimestamp (id.isNotEmpty() ? "Calibration file uploaded successfully. File ID: " + id
                                      : juce::String ("Failed to upload calibration file."));
    return id;
}

} // namespace lumvarella
