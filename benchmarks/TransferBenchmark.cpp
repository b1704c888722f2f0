// Measures the client's upload and download against curl's command line on
// the local service, and the upload's peak memory. Prints ratios.
//
//   lumvarella-transfer-benchmark [--minutes 10] [--repeats 3]

#include "helpers/StandInService.h"

#include "service/AudioFiles.h"
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "service/Transport.h"
#include "storage/ApplicationLog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <iostream>


using namespace lumvarella;

namespace
{
// Reads the process's peak resident set (VmHWM) from the Linux proc status file. The value is in
// kilobytes, and the trailing "kB" is dropped when the number is parsed. If the file cannot be
// read, the string is empty and the result is 0.
juce::int64 readPeakResidentKilobytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmHWM:", false, false).trim().getLargeIntValue();
}

double secondsSince (juce::int64 startTicks)
{
    // Measures the time elapsed since a tick count taken with `getHighResolutionTicks`.
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
}

/** A stereo 48 kHz 16-bit WAV of speech-like noise, written block by block. */
juce::File writeTestWav (const juce::File& folder, double minutes)
{
    const auto file = folder.getChildFile ("benchmark.wav");
    constexpr double sampleRate = 48000.0;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 16, {}, 0));

    juce::AudioBuffer<float> block (2, 48000);
    juce::Random random (42);
    // Each block is one second (48000 frames), so the file is `minutes` × 60 whole seconds and any
    // fraction of a second is dropped. At 10 minutes that is 600 blocks, about 115.2 MB of 16-bit
    // stereo samples.
    const auto blocks = (int) (minutes * 60.0);

    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));

        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }

    return file;
}

/** Runs in a child process so that its peak memory is the upload's alone. */
int runUploadChild (const juce::String& filePath, const juce::String& folderId)
{
    // The child takes its addresses and session from the environment that the parent builds in
    // `childEnvironment`, so it reaches the same service as the parent's signed-in client.
    ServiceClient client (ServiceEndpoints::fromBases (std::getenv ("LUMVARELLA_API_BASE_URL"),
                                                       std::getenv ("LUMVARELLA_STORAGE_BASE_URL")));
    lumvarella::Session session;
    session.csrfToken = std::getenv ("BENCH_CSRF");
    session.cookie = std::getenv ("BENCH_COOKIE");
    client.setSession (session);

    // VmHWM only grows, so the baseline is the peak before the upload. Subtracting it leaves how
    // much the upload raised the peak.
    const auto baseline = readPeakResidentKilobytes();
    const auto start = juce::Time::getHighResolutionTicks();
    const auto id = client.uploadRecording (filePath, folderId, "benchmark");
    const auto seconds = secondsSince (start);

    // Prints four space-separated fields: id, seconds, baseline kB and peak kB. The parent expects
    // exactly this layout.
    std::cout << id << " " << seconds << " " << baseline << " " << readPeakResidentKilobytes() << std::endl;
    // An empty id means the upload failed. The resulting exit code 1 makes the parent stop.
    return id.isEmpty() ? 1 : 0;
}

// Keeps the smallest value passed to `add`, starting from 1.0e9.
struct Best
{
    double seconds = 1.0e9;
    void add (double s)     { seconds = juce::jmin (seconds, s); }
};

/** One curl process that repeats the journalled requests: same methods,
    addresses, headers and bodies. */
juce::StringArray curlRepeating (const juce::Array<juce::var>& requests, const juce::String& apiBase)
{
    const auto origin = apiBase.upToLastOccurrenceOf ("/api", false, false);
    const juce::StringArray addedByCurl { "Host", "User-Agent", "Accept", "Content-Length" };
    juce::StringArray arguments { "/usr/bin/curl" };

    for (const auto& request : requests)
    {
        // `--next` separates the requests, so curl applies each request's options only to that
        // request's address, while one process sends them all.
        if (arguments.size() > 1)
            arguments.add ("--next");

        // Options are appended in order: silent mode, discarding the body, then the journalled
        // method.
        arguments.addArray ({ "-s", "-o", "/dev/null", "-X", request["method"].toString() });

        if (auto* headers = request["headers"].getArray())
            for (const auto& header : *headers)
                if (! addedByCurl.contains (header[0].toString(), true))
                    arguments.addArray ({ "-H", header[0].toString() + ": " + header[1].toString() });

        // Only POST requests carry a body, and it is passed byte for byte with `--data-binary`.
        if (request["method"].toString() == "POST")
            arguments.addArray ({ "--data-binary", request["body"].toString() });

        const auto query = request["query"].toString();
        arguments.add (origin + request["path"].toString() + (query.isNotEmpty() ? "?" + query : juce::String()));
    }

    return arguments;
}

/** lumvarella login (a sign-in and the listings after it) against curl
    sending the same requests from one process. */
void measureSignIn (const test::StandInService& service, int repeats)
{
    const auto signIn = juce::StringArray { LUMVARELLA_CLI_PATH, "login", "--email", test::StandInService::demoEmail };
    Best client, curl;

    // The journal is cleared right before one untimed sign-in, so it holds exactly that sign-in's
    // requests for curl to repeat.
    service.clearJournal();
    test::runCommand (signIn, {});
    const auto requests = service.getJournal();
    const auto curlArguments = curlRepeating (requests, service.getApiBase());

    for (int r = 0; r < repeats; ++r)
    {
        // Each round times the client and then curl, and each side keeps its fastest round.
        auto start = juce::Time::getHighResolutionTicks();
        test::runCommand (signIn, {});
        client.add (secondsSince (start));

        start = juce::Time::getHighResolutionTicks();
        test::runCommand (curlArguments, {});
        curl.add (secondsSince (start));
    }

    std::cout << "Sign-in:  lumvarella login (" << requests.size() << " exchanges) " << juce::String (client.seconds * 1000.0, 1)
              << " ms, curl " << juce::String (curl.seconds * 1000.0, 1) << " ms, ratio "
              << juce::String (client.seconds / curl.seconds, 2) << " (target <= 3)" << std::endl;
}
} // namespace

int main (int argc, char** argv)
{
    // The upload child is recognised before the options are parsed, by its exact argument count of
    // four.
    if (argc == 4 && juce::String (argv[1]) == "--upload-child")
        return runUploadChild (argv[2], argv[3]);

    double minutes = 10.0;
    int repeats = 5;

    // Arguments are read as flag-value pairs, the same way as in the other benchmarks.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (juce::String (argv[i]) == "--minutes")  minutes = juce::String (argv[i + 1]).getDoubleValue();
        if (juce::String (argv[i]) == "--repeats")  repeats = juce::String (argv[i + 1]).getIntValue();
    }

    // A fresh folder under the temporary directory serves as the working folder and, through HOME,
    // as the home of this process and of the commands it starts.
    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lumvarella-bench", {});
    work.createDirectory();
    ::setenv ("HOME", work.getFullPathName().toRawUTF8(), 1);

    // The logger is set up here and removed at the end, after every client in this process has
    // finished.
    initialiseLogger();
    test::StandInService service ({ "--processing-delay-ms", "0" });
    ServiceClient client (service.getEndpoints());

    if (! service.isRunning() || ! client.login (test::StandInService::demoEmail, test::StandInService::demoPassword).success)
    {
        std::cerr << "could not start or sign in to the local service" << std::endl;
        return 1;
    }

    // The session's folder id is read only after these listings have run.
    client.getProjects();
    client.getFolders();
    const auto folder = client.getSession().folderId;

    const auto wav = writeTestWav (work, minutes);
    const auto fileBytes = (double) wav.getSize();
    std::cout << "File: " << minutes << " min stereo 48 kHz 16-bit, " << juce::String (fileBytes / 1.0e6, 1) << " MB" << std::endl;

    juce::StringPairArray childEnvironment;
    childEnvironment.set ("LUMVARELLA_API_BASE_URL", service.getApiBase());
    childEnvironment.set ("LUMVARELLA_STORAGE_BASE_URL", service.getStorageBase());
    childEnvironment.set ("BENCH_CSRF", client.getSession().csrfToken);
    childEnvironment.set ("BENCH_COOKIE", client.getSession().cookie);
    childEnvironment.set ("HOME", work.getFullPathName());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    Best clientUpload, curlUpload, clientDownload, curlDownload, decodeOnly, transferOnly;
    double extraMemoryBytes = 0;
    juce::String recordingId;

    for (int r = 0; r < repeats; ++r)
    {
        // Each repeat runs the upload in a new child, so every peak-memory reading starts from a
        // fresh process.
        const auto child = test::runCommand ({ self, "--upload-child", wav.getFullPathName(), folder }, childEnvironment);
        const auto fields = juce::StringArray::fromTokens (child.output.trim(), " ", {});

        if (child.exitCode != 0 || fields.size() != 4)
        {
            std::cerr << "client upload failed: " << child.errors << std::endl;
            return 1;
        }

        recordingId = fields[0];
        clientUpload.add (fields[1].getDoubleValue());
        // The kilobyte difference is turned into bytes, and the largest over all repeats is kept.
        // For example, 20,000 kB before and 25,000 kB after gives 5,120,000 bytes.
        extraMemoryBytes = juce::jmax (extraMemoryBytes, (fields[3].getDoubleValue() - fields[2].getDoubleValue()) * 1024.0);

        const auto start = juce::Time::getHighResolutionTicks();
        // This sends the same multipart upload with curl. `-w` makes its whole output the HTTP
        // status, which is then compared with "200".
        const auto curl = test::runCommand ({ "/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                              "-H", "X-CSRF-Token: " + client.getSession().csrfToken, "-H", "Cookie: " + client.getSession().cookie,
                                              "-H", "referer: plugin",
                                              "-F", "parent_folder_id=" + folder, "-F", "microphone=file", "-F", "label=benchmark",
                                              "-F", "data=@" + wav.getFullPathName() + ";type=audio/wav",
                                              client.getEndpoints().recordings }, {});
        curlUpload.add (secondsSince (start));

        if (curl.output != "200")
        {
            std::cerr << "curl upload failed: " << curl.output << std::endl;
            return 1;
        }
    }

    // Posts to the service's control address to obtain a finished conversion of the last uploaded
    // recording. The id is inserted into the JSON without quotes. If no stream opens,
    // `convertedId` stays empty.
    const auto finished = juce::URL (service.getApiBase().upToLastOccurrenceOf ("/api", false, false) + "/__control/finished-conversion")
                              .withPOSTData ("{\"recording_id\": " + recordingId + ", \"voice_id\": \"bench\"}")
                              .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));
    const auto convertedId = finished != nullptr ? juce::JSON::parse (finished->readEntireStreamAsString())["id"].toString() : juce::String();

    std::atomic<bool> cancel { false };
    const auto downloaded = work.getChildFile ("curl-download.wav");

    for (int r = 0; r < repeats; ++r)
    {
        auto start = juce::Time::getHighResolutionTicks();
        // The cancel flag is never set, so every download runs to completion.
        const auto result = client.downloadConversion (convertedId, "Bench", cancel);
        clientDownload.add (secondsSince (start));

        if (! result.succeeded())
        {
            std::cerr << "client download failed" << std::endl;
            return 1;
        }

        const juce::File convertedFile (client.getConvertedFilePath());
        start = juce::Time::getHighResolutionTicks();
        // Decoding is timed on its own, so its cost can be reported apart from the transfer.
        readAudioFile (convertedFile);
        decodeOnly.add (secondsSince (start));

        // The same request through the client's transport alone: what the
        // download costs without the decode.
        const juce::URL address (client.getEndpoints().storageBase + convertedId + ".wav?token="
                                 + juce::URL::addEscapeChars (client.getSession().csrfToken, true));
        // These are the headers the client builds for a download, so the transport alone sends the
        // same request as `downloadConversion`.
        const auto headers = headersToString (buildRequestHeaders (client.getSession(), Exchange::download));

        start = juce::Time::getHighResolutionTicks();
        downloadToFile (address, headers, work.getChildFile ("transfer-only.wav"));
        transferOnly.add (secondsSince (start));
        // The client's converted file is deleted after each round.
        convertedFile.deleteFile();

        start = juce::Time::getHighResolutionTicks();
        const auto curl = test::runCommand ({ "/usr/bin/curl", "-s", "-o", downloaded.getFullPathName(), "-w", "%{http_code}",
                                              "-H", "Cookie: " + client.getSession().cookie, "-H", "Referer: plugin",
                                              client.getEndpoints().storageBase + convertedId + ".wav?token="
                                                  + juce::URL::addEscapeChars (client.getSession().csrfToken, true) }, {});
        curlDownload.add (secondsSince (start));

        if (curl.output != "200")
        {
            std::cerr << "curl download failed: " << curl.output << std::endl;
            return 1;
        }
    }

    // Throughput is file megabytes divided by the best seconds. Each ratio is curl's time divided
    // by the client's, so a value above 1 means the client was faster. For example, 2.0 s for curl
    // against 2.1 s for the client gives 0.95.
    const auto mb = fileBytes / 1.0e6;
    std::cout << "Upload:   client " << juce::String (mb / clientUpload.seconds, 1) << " MB/s, curl "
              << juce::String (mb / curlUpload.seconds, 1) << " MB/s, throughput ratio "
              << juce::String (curlUpload.seconds / clientUpload.seconds, 2) << " (target >= 0.95)" << std::endl;
    // This figure is peak growth as a fraction of the file size. For example, 5.12 MB on a 115 MB
    // file gives about 0.04.
    std::cout << "Upload:   client peak memory above baseline " << juce::String (extraMemoryBytes / fileBytes, 2)
              << " x file size (target <= 0.1)" << std::endl;
    std::cout << "Download: client " << juce::String (mb / clientDownload.seconds, 1) << " MB/s (file written and decoded), curl "
              << juce::String (mb / curlDownload.seconds, 1) << " MB/s, throughput ratio "
              << juce::String (curlDownload.seconds / clientDownload.seconds, 2) << " (target >= 0.9)" << std::endl;
    std::cout << "Download: the transfer alone (client's transport, file written) " << juce::String (mb / transferOnly.seconds, 1)
              << " MB/s, throughput ratio to curl " << juce::String (curlDownload.seconds / transferOnly.seconds, 2)
              << "; decoding the finished file afterwards would add " << juce::String (decodeOnly.seconds, 3) << " s" << std::endl;

    // The whole main job on this file: lumvarella convert, two renders through
    // the simulated host, its peak memory against the selection as floats.
    ::setenv ("LUMVARELLA_API_BASE_URL", service.getApiBase().toRawUTF8(), 1);
    ::setenv ("LUMVARELLA_STORAGE_BASE_URL", service.getStorageBase().toRawUTF8(), 1);
    ::setenv ("LUMVARELLA_PASSWORD", test::StandInService::demoPassword, 1);
    // This runs after the address and password variables are set, so the command-line login it
    // starts uses this service without prompting.
    measureSignIn (service, repeats);

    // At 10 minutes: 10 × 60 × 48000 × 2 × 4 = 230,400,000 bytes.
    const auto selectionFloatBytes = minutes * 60.0 * 48000.0 * 2.0 * sizeof (float);
    const auto converted = test::runCommand ({ LUMVARELLA_CLI_PATH, "convert", wav.getFullPathName(),
                                               work.getChildFile ("converted.wav").getFullPathName(), "--voice", "Anna" }, {});
    const auto peak = converted.peakResidentBytes;

    if (converted.exitCode != 0)
        std::cout << "lumvarella convert failed; no memory figure" << std::endl;
    else
        std::cout << "lumvarella convert: peak memory " << juce::String (peak / 1.0e6, 0) << " MB, "
                  << juce::String (peak / selectionFloatBytes, 2) << " x the selection as floats (target <= 2.2)" << std::endl;

    removeLogger();
    work.deleteRecursively();
    return 0;
}
