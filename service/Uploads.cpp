/*
 * Uploads a WAV file as a multipart form with the session's upload headers and reads the new
 * file's id from the JSON answer. Recordings and calibration files differ only in their text
 * fields, endpoint and progress reporting.
 */
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{

juce::String ServiceClient::uploadFile (const juce::String& filePath, const juce::String& endpoint,
                                        const juce::StringPairArray& fields, const TransferProgress& progress)
{
    // The file part is always named "data" with type "audio/wav", whatever the file holds.
    const MultipartForm form { fields, "data", juce::File (filePath), "audio/wav" };

    const auto headers = buildRequestHeaders (getSession(), Exchange::upload);
    const auto answer = postMultipartForm (juce::URL (endpoint), headersToString (headers), form, withStopCheck (progress));

    // An incomplete answer, including one that came before the whole file was sent, is a failure
    // even with status 200.
    if (! answer.complete || answer.statusCode != 200)
    {
        logWithTimestamp ("File upload failed! Status Code: " + juce::String (answer.statusCode));
        return {};
    }

    const auto parsed = parseJsonAnswer (answer.body);
    logWithTimestamp ("File upload successful!");

    // Success is logged even when the answer has no id; an empty string is returned then, which
    // the callers log as a failure.
    if (auto* object = parsed.getDynamicObject(); object != nullptr && object->hasProperty ("id"))
        return object->getProperty ("id").toString();

    return {};
}

juce::String ServiceClient::uploadRecording (const juce::String& filePath, const juce::String& targetFolderId,
                                             const juce::String& recordingName, const TransferProgress& progress)
{
    logWithTimestamp ("Initiating upload of recording. File path: " + filePath + ", Folder ID: " + targetFolderId
                      + ", Recording name: " + recordingName);

    juce::StringPairArray fields;
    fields.set ("parent_folder_id", targetFolderId);
    fields.set ("microphone", "file");
    // Only ASCII letters are kept: "Take 2 vocals" becomes "Takevocals".
    fields.set ("label", recordingName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));

    const auto id = uploadFile (filePath, endpoints.recordings, fields, progress);

    logWithTimestamp (id.isNotEmpty() ? "Recording uploaded successfully. File ID: " + id
                                      : juce::String ("Failed to upload recording."));
    return id;
}

juce::String ServiceClient::uploadCalibrationFile (const juce::String& filePath, const juce::String& calibrationName)
{
    logWithTimestamp ("Initiating calibration file upload. File path: " + filePath);

    juce::StringPairArray fields;
    fields.set ("name", calibrationName);

    // No progress is passed, so the upload cannot be stopped from here.
    const auto id = uploadFile (filePath, endpoints.calibration, fields);

    logWithTimestamp (id.isNotEmpty() ? "Calibration file uploaded successfully. File ID: " + id
                                      : juce::String ("Failed to upload calibration file."));
    return id;
}

} // namespace lumvarella
