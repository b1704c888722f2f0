#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>

namespace juce
{
    // Readable failure messages for the JUCE types the tests compare.
    inline void PrintTo (const String& s, std::ostream* os)         { *os << '"' << s << '"'; }
    inline void PrintTo (const StringArray& a, std::ostream* os)    { *os << "[\"" << a.joinIntoString ("\", \"") << "\"]"; }
    inline void PrintTo (const var& v, std::ostream* os)            { *os << JSON::toString (v, true); }
}

namespace lumvarella::test
{

/** The variable that names the profile folder the product's data folder is
    in: HOME, or on Windows (where the profile comes from the system) the
    override that only tests set. */
#if JUCE_WINDOWS
 inline constexpr const char* profileVariable = "LUMVARELLA_TEST_PROFILE";
#else
 inline constexpr const char* profileVariable = "HOME";
#endif

/** Sets (or, given an empty value, removes) a variable of this process's
    environment, which child processes inherit. */
void setEnvironmentVariable (const char* name, const juce::String& value);

/** Whether this Windows build runs under wine rather than on Windows. */
bool isRunningUnderWine();

/** Gives an existing file a second name in the same file system. */
bool makeHardLink (const juce::File& existing, const juce::File& newName);

/** A new empty folder under the system's temporary folder. */
juce::File makeTemporaryFolder (const juce::String& prefix);

/** Polls the condition every 10 ms until it holds or the time is up; its last answer. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    for (auto waited = 0; waited < timeoutMs; waited += 10)
    {
        if (condition())
            return true;

        juce::Thread::sleep (10);
    }

    return condition();
}

/** A StringArray from texts of mixed kinds. */
inline juce::StringArray lines (std::initializer_list<juce::String> texts)
{
    juce::StringArray result;
    for (const auto& t : texts)
        result.add (t);
    return result;
}

/**
    Gives each test a fresh, empty home folder (so the data folder, logs and
    credentials start empty) and removes it afterwards. The file logger is
    removed after each test too.
*/
class FreshHome : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::File getHome() const      { return home; }

    /** Installs the daily log in the fresh data folder. */
    void startLog();

    /** The log file's lines that carry a time stamp, without it. */
    juce::StringArray readLogMessages() const;

    /** Remembers how far the log has got; see readNewLogMessages. */
    void markLog()                          { logMark = readLogMessages().size(); }

    /** The time-stamped messages written since markLog. */
    juce::StringArray readNewLogMessages() const
    {
        auto messages = readLogMessages();
        messages.removeRange (0, logMark);
        return messages;
    }

    /** The log file's whole text. */
    juce::String readLogText() const;

private:
    juce::File home;
    juce::String previousHome;
    int logMark = 0;
};

} // namespace lumvarella::test
