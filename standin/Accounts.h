#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin
{

/** A session a sign-in opened: the cookie names it, the token must come with it. */
struct OpenedSession
{
    int userId = 0;
    std::string email;
    std::string cookie;
    std::string csrfToken;
};

/** The accounts, their open sessions, their credit and the failed sign-ins
    per address, behind a lock of their own. */
class Accounts
{
public:
    explicit Accounts (int maxLoginFailures);

    /** Returns the new account's user id. */
    int add (const std::string& email, const std::string& password, double creditSeconds);

    /** True while an address has failed too often within the last minute. */
    bool isThrottled (const std::string& remoteAddress);

    /** Opens a session when the email and password match an account;
        otherwise counts a failure against the address. */
    std::optional<OpenedSession> signIn (const std::string& email, const std::string& password,
                                         const std::string& remoteAddress);

    /** The user of the session the Cookie header names, when the token is that session's. */
    std::optional<int> findSignedInUser (const std::string& cookieHeader, const std::string& csrfToken);

    /** True when the token is that of one of the user's sessions. */
    bool isTokenOf (const std::string& csrfToken, int userId);

    /** Takes the seconds from the user's credit; false, taking nothing, when it is short. */
    bool spendCredit (int userId, double seconds);

private:
    struct Account
    {
        int userId = 0;
        std::string email;
        std::string password;
        double creditSeconds = 0;
    };

    struct Session
    {
        int userId = 0;
        std::string csrfToken;
    };

    struct FailedLogins
    {
        int count = 0;
        std::chrono::steady_clock::time_point last;
    };

    std::mutex lock;
    const int maxLoginFailures;
    std::vector<Account> accounts;
    std::map<std::string, Session> sessions;            // by session cookie value
    std::map<std::string, FailedLogins> failedLogins;   // by remote address
    int nextUserId = 1;
};

/** Random bytes as lower-case hex digits. */
std::string randomHex (int numBytes);

} // namespace standin
