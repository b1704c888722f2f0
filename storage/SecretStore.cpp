/*
 * Keeps one password per email address in the platform's credential store, chosen at build time:
 * the Windows Credential Manager under a generic target built from the email, libsecret's Secret
 * Service with the email as the schema's attribute, or nothing in builds that have neither. Each
 * of the three calls first checks the testing switch and then maps the store's reply onto Answer.
 * Answer is done on success, absent when the store answered but holds no such entry, and
 * unavailable on any other failure. Under libsecret every call runs through withTimeLimit, so a
 * silent service ends as unavailable after storeTimeLimitMs.
 */
#include "storage/SecretStore.h"

#include <atomic>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <wincred.h>
#elif LUMVARELLA_HAS_LIBSECRET
 #include <libsecret/secret.h>

 #include <condition_variable>
 #include <mutex>
 #include <thread>
#endif

namespace lumvarella::secrets
{
namespace
{
    const juce::String serviceLabel ("Lumvarella");
    // The flag is atomic because the calls run off the message thread while tests may flip it from
    // another thread.
    std::atomic<bool> disabledForTesting { false };

   #if JUCE_WINDOWS
    // The email is part of the target name, so each address has its own credential entry.
    std::wstring targetFor (const juce::String& email)
    {
        return ("Lumvarella:" + email).toWideCharPointer();
    }
   #elif LUMVARELLA_HAS_LIBSECRET
    const SecretSchema* getSchema()
    {
        // A function-local static is built once, safely across threads. The attribute list ends
        // with an entry whose name is null.
        static const SecretSchema schema { "com.lumvarella.Credentials", SECRET_SCHEMA_NONE,
                                           { { "email", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
                                           0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
        return &schema;
    }

    /** Runs a call of libsecret with a cancellable that is cancelled at the
        time limit: a Secret Service that never answers costs a second. */
    template <typename Call>
    auto withTimeLimit (Call&& call)
    {
        // The cancellable is created for this one call and released after the watchdog has
        // finished with it.
        auto* cancellable = g_cancellable_new();
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;

        std::thread watchdog ([&]
        {
            std::unique_lock<std::mutex> guard (lock);

            // If the call has not set done within the limit, the watchdog cancels it. The
            // predicate also covers a call that finished before the watchdog began waiting.
            if (! finished.wait_for (guard, std::chrono::milliseconds (storeTimeLimitMs), [&] { return done; }))
                g_cancellable_cancel (cancellable);
        });

        GError* error = nullptr;
        // The call runs on the caller's thread. Cancellation makes it return early with an error.
        auto result = call (cancellable, &error);

        {
            const std::lock_guard<std::mutex> guard (lock);
            // done is set under the lock so the watchdog cannot miss it between checking the
            // predicate and starting to wait.
            done = true;
        }

        finished.notify_all();
        // The join must come before the cancellable is released and before these locals go out of
        // scope: the watchdog uses all of them by reference.
        watchdog.join();
        g_object_unref (cancellable);

        // Only whether an error occurred matters to the callers. The message itself is freed
        // unread.
        const auto failed = error != nullptr;

        if (error != nullptr)
            g_error_free (error);

        return std::make_pair (std::move (result), failed);
    }
   #endif
} // namespace

void setDisabledForTesting (bool disabled)      { disabledForTesting = disabled; }

#if JUCE_WINDOWS

Answer storePassword (const juce::String& email, const juce::String& password)
{
    if (disabledForTesting)
        return Answer::unavailable;

    const auto target = targetFor (email);
    const std::wstring user (email.toWideCharPointer());
    // The blob holds the password's UTF-8 bytes, which lookUpPassword decodes again with fromUTF8
    // and the stored size.
    const auto secret = password.toStdString();

    CREDENTIALW credential {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*> (target.c_str());
    credential.UserName = const_cast<wchar_t*> (user.c_str());
    credential.CredentialBlobSize = (DWORD) secret.size();
    credential.CredentialBlob = (LPBYTE) secret.data();
    // Local-machine persistence keeps the credential for this account on this machine across
    // logons.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;

    return ::CredWriteW (&credential, 0) ? Answer::done : Answer::unavailable;
}

Lookup lookUpPassword (const juce::String& email)
{
    if (disabledForTesting)
        return {};

    PCREDENTIALW credential = nullptr;

    // GetLastError is read right after the failed CredReadW, before any other call can change it.
    // Only ERROR_NOT_FOUND means the store answered with no entry.
    if (! ::CredReadW (targetFor (email).c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return { ::GetLastError() == ERROR_NOT_FOUND ? Answer::absent : Answer::unavailable, {} };

    // The blob is not null-terminated, so its size is passed. The copy into juce::String has to
    // happen before CredFree releases the buffer.
    const auto password = juce::String::fromUTF8 ((const char*) credential->CredentialBlob, (int) credential->CredentialBlobSize);
    ::CredFree (credential);
    return { Answer::done, password };
}

Answer clearPassword (const juce::String& email)
{
    if (disabledForTesting)
        return Answer::unavailable;

    if (::CredDeleteW (targetFor (email).c_str(), CRED_TYPE_GENERIC, 0))
        return Answer::done;

    return ::GetLastError() == ERROR_NOT_FOUND ? Answer::absent : Answer::unavailable;
}

#elif LUMVARELLA_HAS_LIBSECRET

Answer storePassword (const juce::String& email, const juce::String& password)
{
    if (disabledForTesting)
        return Answer::unavailable;

    const auto [stored, failed] = withTimeLimit ([&] (GCancellable* cancellable, GError** error)
    {
        return secret_password_store_sync (getSchema(), SECRET_COLLECTION_DEFAULT, serviceLabel.toRawUTF8(), password.toRawUTF8(),
                                           cancellable, error, "email", email.toRawUTF8(), nullptr);
    });

    // Success needs both a true result and no error, since a timeout shows up as an error.
    return stored && ! failed ? Answer::done : Answer::unavailable;
}

Lookup lookUpPassword (const juce::String& email)
{
    // A default Lookup is unavailable with an empty password.
    if (disabledForTesting)
        return {};

    const auto [found, failed] = withTimeLimit ([&] (GCancellable* cancellable, GError** error)
    {
        return secret_password_lookup_sync (getSchema(), cancellable, error, "email", email.toRawUTF8(), nullptr);
    });

    // An error outranks any result, so a cancelled lookup is unavailable rather than absent.
    if (failed)
        return { Answer::unavailable, {} };

    if (found == nullptr)
        return { Answer::absent, {} };

    // The string from libsecret has to be released with secret_password_free once it has been
    // copied.
    Lookup lookup { Answer::done, juce::String::fromUTF8 (found) };
    secret_password_free (found);
    return lookup;
}

Answer clearPassword (const juce::String& email)
{
    if (disabledForTesting)
        return Answer::unavailable;

    const auto [removed, failed] = withTimeLimit ([&] (GCancellable* cancellable, GError** error)
    {
        return secret_password_clear_sync (getSchema(), cancellable, error, "email", email.toRawUTF8(), nullptr);
    });

    if (failed)
        return Answer::unavailable;

    // With no error, false means the service answered but had no matching entry.
    return removed ? Answer::done : Answer::absent;
}

#else

// Built without a credential store: the file keeps the password, enciphered.
Answer storePassword (const juce::String&, const juce::String&)     { return Answer::unavailable; }
// With no store built in, every call reports unavailable, just as a store that never answers
// would.
Lookup lookUpPassword (const juce::String&)                         { return {}; }
Answer clearPassword (const juce::String&)                          { return Answer::unavailable; }

#endif

} // namespace lumvarella::secrets
