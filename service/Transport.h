#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace lumvarella
{

/** The service's connection time-out; curl also treats it as a stall limit. */
constexpr int serviceConnectionTimeoutMs = 30000;

/** The most an answer held in memory may bring: JSON answers are small. */
constexpr size_t defaultMaxAnswerBytes = 16u << 20;

/** Answer header lines past this many are not read: no answer of the
    service's needs more, and each costs a search to merge. */
constexpr int maxAnswerHeaderLines = 256;

/** The longest an exchange whose answer is held in memory may take in all:
    a trickling answer must not hold the caller past it. */
constexpr int maxAnswerTimeMs = 60000;

/** Sets up the network library, once per process. The processor calls it on
    the message thread: set up lazily on a short-lived worker thread, the
    library's state would be left behind with that thread. */
void initialiseNetworking();

/** An answer's header lines as name and value, repeated names merged with a
    comma; lines without a name are skipped. */
juce::StringPairArray parseAnswerHeaders (const juce::StringArray& lines);

/** True when a request may go to this address, logging why when it may not. */
bool checkServiceAddress (const juce::URL& address);

/** Told the bytes done and the total (0 while unknown) of an upload or a
    download as it runs; returning false stops the transfer. */
using TransferProgress = std::function<bool (juce::int64 done, juce::int64 total)>;

/** A multipart form: the text fields in their order, then one file part. */
struct MultipartForm
{
    juce::StringPairArray fields;
    juce::String fileField;
    juce::File file;
    juce::String mimeType;
};

/** What one exchange brought back. */
struct HttpAnswer
{
    bool answered = false;              // false when no HTTP answer arrived at all
    bool complete = false;              // the whole body arrived (its announced length, if any)
    bool stopped = false;               // the progress callback stopped the transfer
    bool fileUnwritable = false;        // a download could not write its file
    bool timedOut = false;              // broken off by the stall limit or the time limit
    int elapsedMs = 0;                  // how long the exchange took
    int statusCode = 0;
    juce::StringPairArray headers { true };
    juce::String body;                  // empty for a download to a file, or unless it is valid UTF-8
    juce::int64 bodyBytes = 0;          // bytes of the body received
    juce::int64 bytesSent = 0;          // bytes of the request's own body that went out
};

/*  Every exchange with the service goes through one request function on
    libcurl: the header lines in the order given (curl adds Host, its
    User-Agent and Accept); the connection time-out, which is also a stall
    limit; no redirects followed. Every answer header up to the cap is kept
    (JUCE 7.0.5's curl back end loses the first one, which may be the session cookie);
    repeated headers are merged with a comma, as JUCE merges them. Addresses
    that checkServiceAddress refuses are never contacted. Any thread may call
    these: every call has a connection of its own.
*/

/** A POST carrying postBody when one is given (curl's form content type
    unless a header names another), otherwise a GET. Answers larger than
    maxAnswerBytes are broken off, and so are exchanges that take longer than
    maxTotalMs in all or that keepGoing says to stop. */
HttpAnswer sendHttpRequest (const juce::URL& address,
                            const juce::String& headerText,
                            const juce::MemoryBlock* postBody,
                            int timeoutMs = serviceConnectionTimeoutMs,
                            size_t maxAnswerBytes = defaultMaxAnswerBytes,
                            const TransferProgress& keepGoing = {},
                            int maxTotalMs = maxAnswerTimeMs);

/** A multipart POST, the file streamed from disk as it is sent: the layout of
    juce::URL::withFileToUpload (text fields first, then the file part with its
    content type and "Content-Transfer-Encoding: binary", a boundary of up to
    16 hex digits named in a Content-Type header after the given ones). An
    answer that came before the whole body went out is not complete. */
HttpAnswer postMultipartForm (const juce::URL& address,
                              const juce::String& headerText,
                              const MultipartForm& form,
                              const TransferProgress& progress = {},
                              int timeoutMs = serviceConnectionTimeoutMs);

/** Told on the transfer's thread, after each write, how many bytes of the
    body the file holds and the length the answer announced (-1 if none). */
using WrittenBytesObserver = std::function<void (juce::int64 bytesInFile, juce::int64 announcedBytes)>;

/** A GET whose answer body is written to target as it arrives (replacing
    what was there), whatever the status. */
HttpAnswer downloadToFile (const juce::URL& address,
                           const juce::String& headerText,
                           const juce::File& target,
                           const TransferProgress& progress = {},
                           int timeoutMs = serviceConnectionTimeoutMs,
                           const WrittenBytesObserver& onWritten = {});

} // namespace lumvarella
