#include "helpers/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// Every test runs under a temporary home folder, so the user's real data
// folder is never touched, even by a test that forgets its own.
int main (int argc, char** argv)
{
    const auto home = lumvarella::test::makeTemporaryFolder ("lumvarella-tests-");

    if (home == juce::File())
        return 1;

    lumvarella::test::setEnvironmentVariable (lumvarella::test::profileVariable, home.getFullPathName());

    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();

    home.deleteRecursively();
    return result;
}
