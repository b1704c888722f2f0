/*
 * Carries out HTTP exchanges over libcurl, each on an easy handle of its own that a private multi
 * handle drives, so a stop can be noticed between short waits. The public functions fill a
 * Transfer that says where the answer body goes: a capped memory stream, or a FileSink that stages
 * writes into 1 MiB pieces. For uploads, the Transfer also points to a MultipartBody that curl
 * pulls from on demand. perform sets the shared options, installs the static callbacks with the
 * Transfer as their user data, lets each caller add its body options, runs the loop and turns
 * curl's info into an HttpAnswer. The Transfer and anything it points to must outlive the run,
 * since every callback reaches them through raw pointers.
 */
#include "service/Transport.h"
#include "service/Endpoints.h"
#include "storage/ApplicationLog.h"
#include "storage/Utf8Text.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <utility>

namespace lumvarella
{
namespace
{
    /** How long the transfer loop waits for the network before it asks
        whether to go on: a cancel stops a transfer within this time. */
    constexpr int stopCheckIntervalMs = 100;

    /** A multipart body read piece by piece as curl sends it: the text parts
        and the file part's head from memory, the file from disk, the end. */
    class MultipartBody
    {
    public:
        // Builds the head once: the opening boundary, each text field followed by a boundary, then
        // the file part's headers ending in a blank line. The tail is the last boundary with its
        // closing "--". The file is opened and measured here, so getTotalSize, which curl is given
        // as the post size, is fixed before any byte goes out.
        MultipartBody (const MultipartForm& form, const juce::String& boundary)
            : file (form.file.createInputStream()), fileSize (form.file.getSize())
        {
            juce::MemoryOutputStream start (head, false);
            start << "--" << boundary;

            for (int i = 0; i < form.fields.size(); ++i)
                start << "\r\nContent-Disposition: form-data; name=\"" << form.fields.getAllKeys()[i]
                      << "\"\r\n\r\n" << form.fields.getAllValues()[i] << "\r\n--" << boundary;

            start << "\r\nContent-Disposition: form-data; name=\"" << form.fileField
                  << "\"; filename=\"" << form.file.getFileName() << "\"\r\n";

            if (form.mimeType.isNotEmpty())
                start << "Content-Type: " << form.mimeType << "\r\n";

            start << "Content-Transfer-Encoding: binary\r\n\r\n";
            // flush trims the external block to the bytes written, so head.getSize() counts the
            // text and no spare capacity; the size sent to curl depends on it.
            start.flush();

            juce::MemoryOutputStream end (tail, false);
            end << "\r\n--" << boundary << "--\r\n";
            end.flush();
        }

        bool isReady() const noexcept               { return file != nullptr; }
        // For example, a 300-byte head, a 1000-byte file and a 24-byte tail give 1324.
        juce::int64 getTotalSize() const noexcept   { return (juce::int64) head.getSize() + fileSize + (juce::int64) tail.getSize(); }

        /** Up to maxBytes of the body; -1 when the file cannot be read as far as it was long. */
        juce::int64 read (char* destination, size_t maxBytes)
        {
            // Loops over pieces so one call from curl can span head, file and tail. With position
            // 0, a 300-byte head and maxBytes 16384, the first piece is the 300 head bytes and the
            // second is up to 16084 file bytes.
            size_t written = 0;

            while (written < maxBytes)
            {
                const auto n = readPiece (destination + written, maxBytes - written);

                if (n < 0)
                    return -1;

                // Zero comes only once the tail is used up, which ends the body.
                if (n == 0)
                    break;

                written += (size_t) n;
                // position is the offset within the whole body; readPiece picks the section from
                // it.
                position += n;
            }

            return (juce::int64) written;
        }

    private:
        juce::int64 readPiece (char* destination, size_t maxBytes)
        {
            const auto headSize = (juce::int64) head.getSize();
            const auto fileEnd = headSize + fileSize;

            if (position < headSize)
                return copyFrom (head, position, destination, maxBytes);

            if (position < fileEnd)
            {
                // Never reads past the size measured at construction, so a file that grew is cut
                // there. A read is at most 1 MiB, which keeps the cast to int in range.
                const auto wanted = (int) juce::jmin ((juce::int64) maxBytes, fileEnd - position, (juce::int64) (1 << 20));
                const auto got = file->read (destination, wanted);
                return got > 0 ? got : -1;      // the file shrank while it was sent
            }

            // Once the tail is exhausted the offset equals its size, copyFrom returns 0 and read's
            // loop stops.
            return copyFrom (tail, position - fileEnd, destination, maxBytes);
        }

        static juce::int64 copyFrom (const juce::MemoryBlock& block, juce::int64 offset, char* destination, size_t maxBytes)
        {
            // The copy is clipped to what is left of the block after offset.
            const auto n = juce::jmin ((juce::int64) maxBytes, (juce::int64) block.getSize() - offset);
            std::memcpy (destination, static_cast<const char*> (block.getData()) + offset, (size_t) n);
            return n;
        }

        juce::MemoryBlock head, tail;
        std::unique_ptr<juce::FileInputStream> file;
        juce::int64 fileSize = 0, position = 0;
    };

    /** A download's file, written in large pieces; the observer, if any, is
        told after each piece has reached the file. */
    class FileSink
    {
    public:
        // A buffer size of 0 makes the stream unbuffered; staging in this class takes its place.
        FileSink (const juce::File& target, WrittenBytesObserver observer)
            : out (target, 0), onWritten (std::move (observer))
        {
            // The stream appends to what is there; the file itself is kept, since its
            // name may have been reserved by creating it.
            if (out.openedOk() && out.setPosition (0))
                out.truncate();
        }

        bool openedOk() const               { return out.openedOk(); }

        // Writes of at least a whole piece with nothing staged go straight to disk. Otherwise
        // bytes are copied into staging, which is written each time it fills. With 600 kB staged,
        // a further 600 kB fills the piece with 424 kB, writes 1024 kB, and leaves 176 kB staged.
        bool write (const char* data, size_t numBytes, juce::int64 announcedBytes)
        {
            announced = announcedBytes;

            // The bypass needs staged == 0, or staged bytes would land in the file after newer
            // ones.
            if (staged == 0 && numBytes >= pieceBytes)
                return writePiece (data, numBytes);

            while (numBytes > 0)
            {
                const auto count = juce::jmin (numBytes, pieceBytes - staged);
                std::memcpy (staging.getData() + staged, data, count);
                staged += count;
                data += count;
                numBytes -= count;

                if (staged == pieceBytes && ! drain())
                    return false;
            }

            return true;
        }

        /** Writes what is staged and flushes the file to the disk; false when any write failed. */
        bool finish()
        {
            // The staged remainder is written before the flush, so it reaches the disk too.
            const auto drained = drain();
            out.flush();
            return drained && ! out.getStatus().failed();
        }

    private:
        static constexpr size_t pieceBytes = 1 << 20;

        bool drain()
        {
            // staged is reset before the write, so a failed write drops those bytes rather than
            // trying them again later.
            const auto count = std::exchange (staged, (size_t) 0);
            return count == 0 || writePiece (staging.getData(), count);
        }

        bool writePiece (const char* data, size_t numBytes)
        {
            if (! out.write (data, numBytes))
                return false;

            // inFile is the running count of bytes on disk that the observer receives with the
            // latest announced length.
            inFile += (juce::int64) numBytes;

            if (onWritten != nullptr)
                onWritten (inFile, announced);

            return true;
        }

        juce::FileOutputStream out;     // unbuffered: the pieces are staged here
        WrittenBytesObserver onWritten;
        juce::HeapBlock<char> staging { pieceBytes };
        size_t staged = 0;
        // announced stays -1 until the first chunk reports curl's content length.
        juce::int64 inFile = 0, announced = -1;
    };

    /** One exchange in flight: where its body comes from and where the answer goes. */
    struct Transfer
    {
        // The cap for an in-memory answer body; unused when file is set.
        size_t maxBodyBytes = 0;
        juce::MemoryOutputStream body;
        std::unique_ptr<FileSink> file;
        CURL* handle = nullptr;
        bool fileFailed = false;
        juce::int64 received = 0;
        juce::StringArray headerLines;

        // Set only for multipart uploads; reportProgress uses it to choose upload counters.
        MultipartBody* upload = nullptr;
        TransferProgress progress;
        juce::int64 done = 0, total = 0;
        bool stopped = false;

        bool keepGoing()
        {
            // stopped is sticky: once progress returns false it is not asked again, and both the
            // run loop and curl's progress callback see the stop.
            stopped = stopped || (progress != nullptr && ! progress (done, total));
            return ! stopped;
        }
    };

    // Returning fewer bytes than were given makes curl end the transfer with a write error. For a
    // memory body, a chunk that would pass maxBodyBytes is not stored at all: with 10 bytes of
    // room left, a 16 kB chunk gets 0.
    size_t writeBody (char* data, size_t size, size_t count, void* userData)
    {
        auto& transfer = *static_cast<Transfer*> (userData);
        const auto numBytes = size * count;

        if (transfer.file != nullptr)
        {
            curl_off_t announced = -1;
            // Queried for each chunk; curl reports -1 while the length is unknown.
            curl_easy_getinfo (transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);

            if (! transfer.file->write (data, numBytes, (juce::int64) announced))
            {
                transfer.fileFailed = true;
                return 0;   // curl ends the transfer as a write error
            }
        }
        else
        {
            if (transfer.body.getDataSize() + numBytes > transfer.maxBodyBytes)
                return 0;

            transfer.body.write (data, numBytes);
        }

        // Counts bytes accepted on either path, reported as bodyBytes.
        transfer.received += (juce::int64) numBytes;
        return numBytes;
    }

    size_t readUploadBody (char* destination, size_t size, size_t count, void* userData)
    {
        const auto n = static_cast<Transfer*> (userData)->upload->read (destination, size * count);
        // CURL_READFUNC_ABORT makes curl end the upload as aborted.
        return n < 0 ? (size_t) CURL_READFUNC_ABORT : (size_t) n;
    }

    int reportProgress (void* userData, curl_off_t downloadTotal, curl_off_t downloaded,
                        curl_off_t uploadTotal, curl_off_t uploaded)
    {
        auto& transfer = *static_cast<Transfer*> (userData);
        const auto uploading = transfer.upload != nullptr;
        // An upload reports sent bytes and a download received ones, so the single
        // TransferProgress sees the direction that matters. A nonzero return makes curl abort with
        // CURLE_ABORTED_BY_CALLBACK.
        transfer.done = (juce::int64) (uploading ? uploaded : downloaded);
        transfer.total = (juce::int64) (uploading ? uploadTotal : downloadTotal);
        return transfer.keepGoing() ? 0 : 1;
    }

    size_t appendHeaderLine (char* data, size_t size, size_t count, void* userData)
    {
        auto& transfer = *static_cast<Transfer*> (userData);
        const auto line = readValidUtf8 (data, size * count).trimEnd();

        // A new status line (after "100 Continue" or a redirect) starts a new header block.
        // Merging repeated names costs a search per line: past the cap, lines are dropped.
        if (line.startsWithIgnoreCase ("HTTP/"))
            transfer.headerLines.clear();
        else if (line.isNotEmpty() && transfer.headerLines.size() < maxAnswerHeaderLines)
            transfer.headerLines.add (line);

        // The whole size is reported even for dropped lines, since a smaller count would abort the
        // transfer.
        return size * count;
    }

    // Deleters let unique_ptr free the curl handle, the multi handle and the header list on every
    // return path.
    struct CurlDeleter       { void operator() (CURL* c) const noexcept        { curl_easy_cleanup (c); } };
    struct MultiDeleter      { void operator() (CURLM* m) const noexcept       { curl_multi_cleanup (m); } };
    struct HeaderListDeleter { void operator() (curl_slist* l) const noexcept  { curl_slist_free_all (l); } };

    /** Runs the transfer, asking between waits whether to go on; curl's own
        result, or CURLE_ABORTED_BY_CALLBACK when it was stopped. */
    CURLcode runTransfer (CURL* handle, Transfer& transfer)
    {
        // A multi handle of its own per call, so calls on different threads share nothing.
        std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());

        if (multi == nullptr || curl_multi_add_handle (multi.get(), handle) != CURLM_OK)
            return CURLE_FAILED_INIT;

        auto result = CURLE_FAILED_INIT;

        // running starts at 1 to enter the loop; each pass lets curl work, checks for a stop, then
        // waits at most stopCheckIntervalMs for the network.
        for (int running = 1; running > 0;)
        {
            // A multi error ends the loop; the result stays CURLE_FAILED_INIT unless a DONE
            // message was queued.
            if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
                break;

            // Checking here lets a stop take effect after each wait, whenever curl calls
            // reportProgress.
            if (running > 0 && ! transfer.keepGoing())
            {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }

            if (running > 0)
                curl_multi_poll (multi.get(), nullptr, 0, stopCheckIntervalMs, nullptr);
        }

        int queued = 0;

        // A DONE message carries the handle's own result, such as CURLE_OPERATION_TIMEDOUT or the
        // write error from writeBody.
        while (auto* message = curl_multi_info_read (multi.get(), &queued))
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;

        // The easy handle is detached before the multi handle is cleaned up; perform still owns
        // and frees it.
        curl_multi_remove_handle (multi.get(), handle);
        return result;
    }

    HttpAnswer perform (const juce::URL& address, const juce::String& headerText, int timeoutMs,
                        Transfer& transfer, const std::function<void (CURL*)>& setBody)
    {
        // A refused address returns a default answer with answered false, before curl is touched.
        if (! checkServiceAddress (address))
            return {};

        initialiseNetworking();

        std::unique_ptr<CURL, CurlDeleter> curl (curl_easy_init());

        if (curl == nullptr)
            return {};

        curl_slist* rawHeaders = nullptr;

        // Each non-empty line becomes one header, in the given order.
        for (const auto& line : juce::StringArray::fromLines (headerText))
            if (line.isNotEmpty())
                rawHeaders = curl_slist_append (rawHeaders, line.toRawUTF8());

        // curl keeps using the list during the transfer, so it must live until perform returns.
        std::unique_ptr<curl_slist, HeaderListDeleter> headerList (rawHeaders);

        // Milliseconds are rounded up to whole seconds: 30000 gives 30 and 1500 gives 2.
        const auto timeoutSeconds = (long) (timeoutMs + 999) / 1000;
        const auto addressText = address.toString (true);
        const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
        auto* handle = curl.get();
        transfer.handle = handle;

        curl_easy_setopt (handle, CURLOPT_URL, addressText.toRawUTF8());
        // Keeps curl from using signals for its timeouts, since any thread may run an exchange.
        curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (handle, CURLOPT_USERAGENT, userAgent.toRawUTF8());
        curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt (handle, CURLOPT_MAXREDIRS, 0L);
        curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headerList.get());
        curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt (handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, appendHeaderLine);
        curl_easy_setopt (handle, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt (handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt (handle, CURLOPT_XFERINFODATA, &transfer);
        // curl's progress callback is turned off when there is no progress function to ask.
        curl_easy_setopt (handle, CURLOPT_NOPROGRESS, transfer.progress != nullptr ? 0L : 1L);
        // The same seconds bound the connection. A rate below 100 bytes per second for that long
        // ends the transfer with CURLE_OPERATION_TIMEDOUT.
        curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
        curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 100L);
        curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);

       #if JUCE_WINDOWS
        // Trust what the system trusts, whichever TLS library curl was built with.
        curl_easy_setopt (handle, CURLOPT_SSL_OPTIONS, (long) CURLSSLOPT_NATIVE_CA);
       #endif

        // Each caller's body and limit options are set after the shared ones, just before the run.
        if (setBody != nullptr)
            setBody (handle);

        const auto result = runTransfer (handle, transfer);

        long responseCode = 0;
        // The code stays 0 when no HTTP answer arrived, which makes answered false.
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &responseCode);
        curl_off_t bytesSent = 0, elapsedMicroseconds = 0;
        curl_easy_getinfo (handle, CURLINFO_SIZE_UPLOAD_T, &bytesSent);
        curl_easy_getinfo (handle, CURLINFO_TOTAL_TIME_T, &elapsedMicroseconds);

        HttpAnswer answer;
        answer.statusCode = (int) responseCode;
        answer.answered = responseCode > 0;
        answer.complete = answer.answered && result == CURLE_OK;
        answer.stopped = transfer.stopped;
        answer.fileUnwritable = transfer.fileFailed;
        answer.timedOut = result == CURLE_OPERATION_TIMEDOUT;
        // curl reports the total time in microseconds.
        answer.elapsedMs = (int) (elapsedMicroseconds / 1000);
        answer.headers = parseAnswerHeaders (transfer.headerLines);
        answer.body = readValidUtf8 (transfer.body.getData(), transfer.body.getDataSize());
        answer.bodyBytes = transfer.received;
        answer.bytesSent = (juce::int64) bytesSent;
        return answer;
    }
} // namespace

juce::StringPairArray parseAnswerHeaders (const juce::StringArray& lines)
{
    // Names are matched ignoring case. "Set-Cookie: a=1" then "set-cookie: b=2" give "a=1,b=2"
    // under the first spelling.
    juce::StringPairArray headers (true);

    for (const auto& line : lines)
    {
        const auto key = line.upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

        if (key.isEmpty())
            continue;

        const auto previous = headers[key];
        // An earlier empty value is replaced rather than joined, since isNotEmpty cannot tell it
        // from a missing name.
        headers.set (key, previous.isNotEmpty() ? previous + "," + value : value);
    }

    return headers;
}

void initialiseNetworking()
{
    // A function-local static runs curl_global_init once, even when several threads call at the
    // same time.
    static const auto result = curl_global_init (CURL_GLOBAL_DEFAULT);
    juce::ignoreUnused (result);
}

bool checkServiceAddress (const juce::URL& address)
{
    if (isPermittedServiceAddress (address))
        return true;

    // Only the domain is logged, not the full address.
    logWithTimestamp ("Refusing to send a request without https to " + address.getDomain());
    return false;
}

HttpAnswer sendHttpRequest (const juce::URL& address,
                            const juce::String& headerText,
                            const juce::MemoryBlock* postBody,
                            int timeoutMs,
                            size_t maxAnswerBytes,
                            const TransferProgress& keepGoing,
                            int maxTotalMs)
{
    Transfer transfer;
    transfer.maxBodyBytes = maxAnswerBytes;
    transfer.progress = keepGoing;

    return perform (address, headerText, timeoutMs, transfer, [postBody, maxTotalMs] (CURL* handle)
    {
        // The total time limit applies to GETs as well as POSTs.
        curl_easy_setopt (handle, CURLOPT_TIMEOUT_MS, (long) maxTotalMs);

        if (postBody == nullptr)
            return;

        curl_easy_setopt (handle, CURLOPT_POST, 1L);
        // curl does not copy POSTFIELDS, so postBody must stay alive until perform returns, as it
        // does for this call.
        curl_easy_setopt (handle, CURLOPT_POSTFIELDS, postBody->getData());
        // The explicit size keeps curl from measuring the data as a C string, so bodies with zero
        // bytes are sent whole.
        curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) postBody->getSize());
    });
}

HttpAnswer postMultipartForm (const juce::URL& address,
                              const juce::String& headerText,
                              const MultipartForm& form,
                              const TransferProgress& progress,
                              int timeoutMs)
{
    // A random 64-bit number in hex gives a boundary of up to 16 digits.
    const auto boundary = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    MultipartBody body (form, boundary);

    // Nothing is sent when the file cannot be opened.
    if (! body.isReady())
    {
        logWithTimestamp ("Could not read the file to upload: " + form.file.getFullPathName());
        return {};
    }

    Transfer transfer;
    // Answers to uploads are held in memory up to 1 MiB.
    transfer.maxBodyBytes = 1u << 20;
    transfer.upload = &body;
    transfer.progress = progress;

    auto headers = headerText;

    // Starts the Content-Type on a line of its own. With empty headerText this adds an empty line
    // that perform skips.
    if (! headers.endsWithChar ('\n'))
        headers << "\r\n";

    headers << "Content-Type: multipart/form-data; boundary=" << boundary << "\r\n";

    // Both captures are locals of this function and outlive perform.
    auto answer = perform (address, headers, timeoutMs, transfer, [&transfer, &body] (CURL* handle)
    {
        curl_easy_setopt (handle, CURLOPT_POST, 1L);
        curl_easy_setopt (handle, CURLOPT_READFUNCTION, readUploadBody);
        curl_easy_setopt (handle, CURLOPT_READDATA, &transfer);
        curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.getTotalSize());
    });

    // An answer that came before the whole file went out cannot be about that file.
    if (answer.complete && answer.bytesSent < body.getTotalSize())
    {
        // For example, a body of 1324 bytes of which 800 went out makes the answer incomplete,
        // even with a 200.
        logWithTimestamp ("The service answered after " + juce::String (answer.bytesSent) + " of "
                          + juce::String (body.getTotalSize()) + " bytes of the upload.");
        answer.complete = false;
    }

    return answer;
}

HttpAnswer downloadToFile (const juce::URL& address,
                           const juce::String& headerText,
                           const juce::File& target,
                           const TransferProgress& progress,
                           int timeoutMs,
                           const WrittenBytesObserver& onWritten)
{
    Transfer transfer;
    transfer.progress = progress;

    // The sink opens and empties the target before any request is made.
    transfer.file = std::make_unique<FileSink> (target, onWritten);

    if (! transfer.file->openedOk())
    {
        // Only fileUnwritable is set; answered stays false, since nothing was sent.
        HttpAnswer answer;
        answer.fileUnwritable = true;
        return answer;
    }

    // Larger reads than curl's default 16 kB: an audio file arrives in fewer passes.
    auto answer = perform (address, headerText, timeoutMs, transfer, [] (CURL* handle)
    {
        curl_easy_setopt (handle, CURLOPT_BUFFERSIZE, 512L * 1024L);
    });

    // finish runs even after a stop or a failure, so staged bytes reach the disk and any write
    // failure is reported.
    answer.fileUnwritable = ! transfer.file->finish() || answer.fileUnwritable;
    answer.complete = answer.complete && ! answer.fileUnwritable;
    // Closes the file before the answer is returned.
    transfer.file.reset();
    return answer;
}

} // namespace lumvarella
