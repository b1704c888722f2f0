#include "service/Transport.h"
#include "service/Endpoints.h"
#include "storage/ApplicationLog.h"
#include "storage/Utf8Text.h"

#include <curl/curl.h>

#include <memory>

namespace lumvarella
{
namespace
{
    struct Transfer
    {
        juce::MemoryOutputStream body;
        juce::StringArray headerLines;
    };

    // JSON answers are small; anything larger is not one of them.
    constexpr size_t maxAnswerBytes = 64u << 20;

    size_t appendBody (char* data, size_t size, size_t count, void* userData)
    {
        auto& body = static_cast<Transfer*> (userData)->body;

        if (body.getDataSize() + size * count > maxAnswerBytes)
            return 0;   // curl ends the transfer as a write error

        body.write (data, size * count);
        return size * count;
    }

    size_t appendHeaderLine (char* data, size_t size, size_t count, void* userData)
    {
        auto& transfer = *static_cast<Transfer*> (userData);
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
        static const auto result = curl_global_init (CURL_GLOBAL_DEFAULT);
        juce::ignoreUnused (result);
    }

    struct CurlDeleter      { void operator() (CURL* c) const noexcept         { curl_easy_cleanup (c); } };
    struct HeaderListDeleter { void operator() (curl_slist* l) const noexcept  { curl_slist_free_all (l); } };
} // namespace

bool checkServiceAddress (const juce::URL& address)
{
    if (isPermittedServiceAddress (address))
        return true;

    logWithTimestamp ("Refusing to send a request without https to " + address.getDomain());
    return false;
}

HttpAnswer sendHttpRequest (const juce::URL& address,
                            const juce::String& headerText,
                            const juce::MemoryBlock* postBody,
                            int timeoutMs)
{
    if (! checkServiceAddress (address))
        return {};

    initialiseCurlOnce();

    std::unique_ptr<CURL, CurlDeleter> curl (curl_easy_init());

    if (curl == nullptr)
        return {};

    curl_slist* rawHeaders = nullptr;

    for (const auto& line : juce::StringArray::fromLines (headerText))
        if (line.isNotEmpty())
            rawHeaders = curl_slist_append (rawHeaders, line.toRawUTF8());

    std::unique_ptr<curl_slist, HeaderListDeleter> headerList (rawHeaders);

    const auto timeoutSeconds = (long) (timeoutMs + 999) / 1000;
    const auto addressText = address.toString (true);
    const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;

    Transfer transfer;
    auto* handle = curl.get();

    curl_easy_setopt (handle, CURLOPT_URL, addressText.toRawUTF8());
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (handle, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (handle, CURLOPT_MAXREDIRS, 0L);
    curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, appendHeaderLine);
    curl_easy_setopt (handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 100L);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);

    if (postBody != nullptr)
    {
        curl_easy_setopt (handle, CURLOPT_POST, 1L);
        curl_easy_setopt (handle, CURLOPT_POSTFIELDS, postBody->getData());
        curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) postBody->getSize());
    }

    const auto result = curl_easy_perform (handle);

    long responseCode = 0;
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &responseCode);

    HttpAnswer answer;
    answer.statusCode = (int) responseCode;
    answer.answered = responseCode > 0;
    answer.complete = answer.answered && result == CURLE_OK;
    answer.headers = parseHeaderLines (transfer.headerLines);
    answer.body = readValidUtf8 (transfer.body.getData(), transfer.body.getDataSize());
    return answer;
}

} // namespace lumvarella
