#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test runs under a temporary home folder, so the user's real data
// folder is never touched, even by a test that forgets its own.
int main (int argc, char** argv)
{
    char homeTemplate[] = "/tmp/lumvarella-tests-XXXXXX";
    const auto* home = ::mkdtemp (homeTemplate);

    if (home == nullptr)
        return 1;

    ::setenv ("HOME", home, 1);

    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();

    juce::File (home).deleteRecursively();
    return result;
}
