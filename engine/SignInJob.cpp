// The sign-in and its four listings, on the processor's own thread: the
// session belongs to the processor, so a window closed and opened again meets
// the sign-in as it stands and never starts a second one.

#include "engine/LumvarellaAudioProcessor.h"
#include "storage/CredentialStore.h"
#include "engine/WithoutThrowing.h"
#include "storage/ApplicationLog.h"

#include <system_error>

using lumvarella::logWithTimestamp;

bool LumvarellaAudioProcessor::startSignIn (const juce::String& email, const juce::String& password, bool remembered)
{
    if (signInState == SignInState::signingIn)
        return false;

    joinIfJoinable (signInThread);     // the last sign-in has ended: its state says so
    signInState = SignInState::signingIn;

    try
    {
        signInThread = std::thread ([this, email, password, remembered] { runSignIn (email, password, remembered); });
        return true;
    }
    catch (const std::system_error& e)
    {
        logWithTimestamp (juce::String ("Could not start the sign-in (") + e.what() + ")");
        signInState = SignInState::signedOut;
        return false;
    }
}

void LumvarellaAudioProcessor::runSignIn (juce::String email, juce::String password, bool remembered)
{
    SignInOutcome outcome;

    const auto failure = lumvarella::runWithoutThrowing ([&]
    {
        if (remembered && password.isEmpty())
        {
            const auto stored = lumvarella::fetchPassword (lumvarella::loadCredentials());

            if (! stored)
            {
                outcome.result = { false, 0, "The remembered password could not be read: sign in again" };
                return;
            }

            password = *stored;
        }

        outcome.result = serviceClient->login (email, password);

        // Tried again at every opening, a refused password would lock the account out.
        if (remembered && outcome.result.statusCode == 401)
        {
            logWithTimestamp ("The remembered password was refused: it is forgotten.");
            lumvarella::saveCredentials (email, {});
        }

        if (! outcome.result.success)
            return;

        outcome.calibrations = serviceClient->getCalibrations();
        outcome.catalogue = serviceClient->getAllVoices();
        outcome.projects = serviceClient->getProjects();
        outcome.folders = serviceClient->getFolders();

        // Without its project and folder the account cannot convert anything.
        if (outcome.projects.isVoid() || outcome.folders.isVoid())
        {
            outcome.result = { false, 0, "Could not open your projects and folders: " + serviceClient->getListingProblem() };
            serviceClient->setSession ({});
        }
    });

    if (failure.isNotEmpty())
    {
        outcome = {};
        outcome.result = { false, 0, failure };
    }

    const auto succeeded = outcome.result.success;

    if (succeeded)
    {
        lumvarella::runWithoutThrowing ([&] { lumvarella::saveCredentials (email, password); });
        outcome.email = std::move (email);
    }

    {
        const std::lock_guard<std::mutex> lock (signInLock);
        lastSignIn = std::move (outcome);
    }

    signInState = succeeded ? SignInState::signedIn : SignInState::signedOut;
    signInEnded = true;
}

LumvarellaAudioProcessor::SignInOutcome LumvarellaAudioProcessor::getSignedInListings() const
{
    const std::lock_guard<std::mutex> lock (signInLock);
    auto listings = lastSignIn;
    listings.email = {};
    return listings;
}

void LumvarellaAudioProcessor::forgetRememberedCredentials()
{
    if (signInState == SignInState::signingIn)
        return;

    joinIfJoinable (signInThread);

    try
    {
        signInThread = std::thread ([] { lumvarella::deleteCredentials(); });
    }
    catch (const std::system_error& e)
    {
        logWithTimestamp (juce::String ("Could not forget the remembered credentials (") + e.what() + ")");
    }
}

void LumvarellaAudioProcessor::signOut()
{
    if (signInState != SignInState::signedIn)
        return;

    // Nothing of this account may reach the next one's requests: its token,
    // cookie, project, folder and calibration go; the voice filters stay.
    serviceClient->setSession ({});
    storeSetting (folderId, {});

    {
        const std::lock_guard<std::mutex> lock (signInLock);
        lastSignIn = {};
    }

    signInState = SignInState::signedOut;
}

std::optional<LumvarellaAudioProcessor::SignInOutcome> LumvarellaAudioProcessor::takeSignInOutcome()
{
    if (! signInEnded.exchange (false))
        return std::nullopt;

    const std::lock_guard<std::mutex> lock (signInLock);
    auto outcome = lastSignIn;
    lastSignIn.email = {};
    return outcome;
}

void LumvarellaAudioProcessor::keepCalibrationListing (const juce::var& listing)
{
    const std::lock_guard<std::mutex> lock (signInLock);
    lastSignIn.calibrations = listing;
}
