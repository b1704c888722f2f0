#pragma once

#include "cli/CommandLine.h"

#include "service/NamedItem.h"
#include "service/ServiceClient.h"
#include "service/VoiceCatalogue.h"

namespace lumvarella::cli
{

/** Signs in with --email (and the password from LUMVARELLA_PASSWORD or a
    prompt), storing the credentials on success, or else with the stored ones. */
LoginResult signIn (ServiceClient& client, const CommandLine& commandLine);

/** What the plug-in window loads after signing in, in its order. */
struct Listings
{
    std::vector<NamedItem> calibrations;
    std::vector<Voice> voices;
    std::vector<Voice> unavailableVoices;   // in the catalogue, but not for this account (or without an accent)
    std::vector<NamedItem> projects;
    std::vector<NamedItem> folders;
    juce::String failure;       // which listing failed and why; empty when all came
};

Listings loadListings (ServiceClient& client);

/** Prints a message on stderr and gives the exit code 1. */
int fail (const juce::String& message);

void print (const juce::String& text);

/** A line for the person at the terminal, on stderr, so stdout stays the result. */
void note (const juce::String& text);

} // namespace lumvarella::cli
