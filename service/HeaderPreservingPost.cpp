/*
 * Sends one HTTP POST through libcurl directly and collects the status code, the body and every
 * header line of the final response. Two callbacks fill one Transfer while curl_easy_perform runs.
 * Afterwards the header lines are folded into a case-insensitive map and the body is read as
 * UTF-8. When no answer arrives, the result has statusCode 0 and answered false, and no error is
 * reported.
 */
#include "service/HeaderPreservingPost.h"
#include "storage/Utf8Text.h"

#include <curl/curl.h>

#include <memory>

namespace lumvarella
{
namespace
{
    // Both callbacks receive a pointer to the same Transfer through WRITEDATA and HEADERDATA, so
    // it must outlive curl_easy_perform.
    struct Transfer
    {
        juce::MemoryOutputStream body;
        juce::StringArray headerLines;
    };

    size_t appendBody (char* data, size_t size, size_t count, void* userData)
    {
        static_cast<Transfer*> (userData)->body.write (data, size * count);
        // Returning the full byte count tells curl the data was taken; any other count makes curl
        // abort the transfer.
        return size * count;
    }

    size_t appendHeaderLine (char* data, size_t size, size_t count, void* userData)
    {
        auto& transfer = *static_cast<Transfer*> (userData);
        // curl passes one header line per call with its line ending. trimEnd strips that ending,
        // so the blank line closing a block becomes empty and is skipped.
        const auto line = readValidUtf8 (data, size * count).trimEnd();

        // A new status line (after "100 Continue" or a redirect) starts a new header block.
        if (line.startsWithIgnoreCase ("HTTP/"))
            transfer.headerLines.clear();
        else if (line.isNotEmpty())
            transfer.headerLines.add (line);

        return size * count;
    }

    juce::StringPairArray parseHeaderLines (const juce::StringArray& lines)
    {
        // Keys are case-insensitive, so "Set-Cookie: a=1" and "set-cookie: b=2" end up as one
        // entry "a=1,b=2".
        juce::StringPairArray headers (true);

        for (const auto& line : lines)
        {
            const auto key = line.upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

            if (key.isEmpty())
                continue;

            const auto previous = headers[key];
            headers.set (key, previous.isNotEmpty() ? previous + "," + value : value);
        }

        return headers;
    }

    void initialiseCurlOnce()
    {
        // As a function-local static, curl_global_init runs only on the first call, even when
        // threads race to make it.
        static const auto result = curl_global_init (CURL_GLOBAL_DEFAULT);
        juce::ignoreUnused (result);
    }

    struct CurlDeleter      { void operator() (CURL* c) const noexcept         { curl_easy_cleanup (c); } };
    struct HeaderListDeleter { void operator() (curl_slist* l) const noexcept  { curl_slist_free_all (l); } };
} // namespace

PostAnswer postKeepingAllHeaders (const juce::URL& address,
                                  const juce::String& extraHeaders,
                                  const juce::MemoryBlock& postData,
                                  int connectionTimeoutMs)
{
    initialiseCurlOnce();

    std::unique_ptr<CURL, CurlDeleter> curl (curl_easy_init());

    if (curl == nullptr)
        return {};

    curl_slist* rawHeaders = nullptr;

    for (const auto& line : juce::StringArray::fromLines (extraHeaders))
        if (line.isNotEmpty())
            rawHeaders = curl_slist_append (rawHeaders, line.toRawUTF8());

    // From here the header list and the handle are freed on every return path, and only after curl
    // is done with them.
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList (rawHeaders);

    // Rounds up to whole seconds: 2500 ms gives 3 s, and 1 ms gives 1 s.
    const auto timeoutSeconds = (long) (connectionTimeoutMs + 999) / 1000;
    const auto addressText = address.toString (true);
    const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;

    Transfer transfer;
    auto* handle = curl.get();

    curl_easy_setopt (handle, CURLOPT_URL, addressText.toRawUTF8());
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (handle, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    // Redirects are not followed, so a 3xx comes back as the answer, carrying its own headers.
    curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (handle, CURLOPT_MAXREDIRS, 0L);
    curl_easy_setopt (handle, CURLOPT_POST, 1L);
    curl_easy_setopt (handle, CURLOPT_POSTFIELDS, postData.getData());
    curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) postData.getSize());
    curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, appendHeaderLine);
    curl_easy_setopt (handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    // A transfer slower than 100 bytes per second for timeoutSeconds is aborted, so the connection
    // time-out also bounds a stall.
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 100L);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);

    // The result code is not read; a transfer that failed shows only as a response code of 0
    // below.
    curl_easy_perform (handle);

    long responseCode = 0;
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &responseCode);

    PostAnswer answer;
    answer.statusCode = (int) responseCode;
    // No status line means no answer, as when the connection is refused or the host is not found.
    answer.answered = responseCode > 0;
    answer.headers = parseHeaderLines (transfer.headerLines);
    answer.body = readValidUtf8 (transfer.body.getData(), transfer.body.getDataSize());
    return answer;
}

} // namespace lumvarella
