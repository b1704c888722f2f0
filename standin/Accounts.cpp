/*
 * Keeps accounts, signed-in sessions, credit and per-address failed sign-ins in memory, each
 * public method taking the one mutex. signIn matches credentials and either clears the address's
 * failure count and opens a session, or counts a failure. A session is keyed by a random cookie
 * and carries a CSRF token. findSignedInUser needs both the cookie and the token, isTokenOf checks
 * a token against one user's sessions, and spendCredit deducts seconds only when enough remain.
 */
#include "Accounts.h"

#include <algorithm>
#include <random>

namespace standin
{
namespace
{
    // Splits on ';' or ',' and trims leading spaces, returning the value of the first "session="
    // piece. For example, "session=ab12; Path=/" gives "ab12"; empty text when none is found.
    std::string readSessionCookie (const std::string& cookieHeader)
    {
        // The client sends back the whole Set-Cookie text, attributes included.
        std::size_t start = 0;

        while (start < cookieHeader.size())
        {
            auto end = cookieHeader.find_first_of (";,", start);
            if (end == std::string::npos)
                end = cookieHeader.size();

            auto pair = cookieHeader.substr (start, end - start);
            pair.erase (0, pair.find_first_not_of (' '));

            if (pair.rfind ("session=", 0) == 0)
                return pair.substr (8);

            start = end + 1;
        }

        return {};
    }
} // namespace

// The generator is shared by every caller, so it has its own lock. Each byte becomes two hex
// digits, so 16 bytes give 32 characters.
std::string randomHex (int numBytes)
{
    static std::mutex generatorLock;
    static std::mt19937_64 generator { std::random_device{}() };
    static constexpr char digits[] = "0123456789abcdef";

    const std::lock_guard<std::mutex> guard (generatorLock);
    std::string text;

    for (int i = 0; i < numBytes; ++i)
    {
        const auto byte = (unsigned) (generator() & 0xff);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }

    return text;
}

Accounts::Accounts (int maxFailures)
    : maxLoginFailures (maxFailures)
{
}

int Accounts::add (const std::string& email, const std::string& password, double creditSeconds)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Ids count up from 1. Duplicate emails are accepted, and signIn matches the first one added.
    accounts.push_back ({ nextUserId++, email, password, creditSeconds });
    return accounts.back().userId;
}

bool Accounts::isThrottled (const std::string& remoteAddress)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto failures = failedLogins.find (remoteAddress);

    // Throttled only while the count has reached the limit and the last failure is under a minute
    // old. Only a successful sign-in resets the count, so one further failure after the minute
    // throttles again.
    return failures != failedLogins.end()
        && failures->second.count >= maxLoginFailures
        && std::chrono::steady_clock::now() - failures->second.last < std::chrono::minutes (1);
}

std::optional<OpenedSession> Accounts::signIn (const std::string& email, const std::string& password,
                                               const std::string& remoteAddress)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Creates an entry for every address that tries, whether or not it succeeds.
    auto& failures = failedLogins[remoteAddress];

    for (const auto& account : accounts)
    {
        if (account.email == email && account.password == password)
        {
            failures.count = 0;

            const auto cookie = randomHex (16);
            // Tokens carry the characters a query string gives meaning to, so a
            // client that does not encode them is caught at its first download.
            const auto csrf = "+" + randomHex (8) + "/" + randomHex (8) + "&=";
            sessions[cookie] = { account.userId, csrf };
            return OpenedSession { account.userId, account.email, cookie, csrf };
        }
    }

    ++failures.count;
    failures.last = std::chrono::steady_clock::now();
    return std::nullopt;
}

std::optional<int> Accounts::findSignedInUser (const std::string& cookieHeader, const std::string& csrfToken)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto session = sessions.find (readSessionCookie (cookieHeader));

    // The token must equal the session's exactly. An unknown or missing cookie fails too.
    if (session == sessions.end() || csrfToken != session->second.csrfToken)
        return std::nullopt;

    return session->second.userId;
}

bool Accounts::isTokenOf (const std::string& csrfToken, int userId)
{
    const std::lock_guard<std::mutex> guard (lock);

    // An empty token never matches any session.
    return ! csrfToken.empty() && std::any_of (sessions.begin(), sessions.end(), [&] (const auto& entry)
    {
        return entry.second.userId == userId && entry.second.csrfToken == csrfToken;
    });
}

bool Accounts::spendCredit (int userId, double seconds)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (auto& account : accounts)
    {
        if (account.userId == userId)
        {
            // Credit may be spent exactly down to zero. An unknown user gets false.
            if (seconds > account.creditSeconds)
                return false;

            account.creditSeconds -= seconds;
            return true;
        }
    }

    return false;
}

} // namespace standin
