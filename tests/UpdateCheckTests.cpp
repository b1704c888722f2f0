#include "helpers/EditorFixture.h"

#include "service/UpdateManifest.h"
#include "storage/UpdateCheck.h"

using namespace lumvarella;

namespace
{
    class UpdateChecks : public test::ServiceFixture
    {
    protected:
        // Drops the trailing "/api" from the API base and adds the manifest path, so a base ending
        // in "/api" yields the same host's "/plugins/version.txt".
        juce::URL manifest() const      { return juce::URL (service->getApiBase().upToLastOccurrenceOf ("/api", false, false)
                                                            + "/plugins/version.txt"); }

        void publish (const juce::String& text)
        {
            ASSERT_TRUE (juce::URL (service->getApiBase().upToLastOccurrenceOf ("/api", false, false) + "/__control/published-version")
                             .withPOSTData (text)
                             .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)) != nullptr);
        }
    };
} // namespace

TEST (VersionNumbers, AreReadPartByPartAndComparedAsNumbers)
{
    struct Case { const char* text; const char* major; const char* minor; const char* patch; };
    // Expected parts, as the cases show: only the first three dot-separated parts count; each part
    // is read as digits with leading zeros dropped, so "007" becomes "7" and a zero part becomes
    // empty; a part that does not start with digits, such as "v1" or "x", is empty; very long
    // digit runs are kept whole as text.
    const Case cases[] = {
        { "0.0.5", "", "", "5" }, { "0.0.10", "", "", "10" }, { "1", "1", "", "" }, { "0.1", "", "1", "" },
        { "1.2.3.4", "1", "2", "3" }, { "1..3", "1", "", "3" }, { "v1.0.0", "", "", "" }, { " 2.x.7", "2", "", "7" }, { "", "", "", "" },
        { "007.010.0", "7", "10", "" }, { "99999999999999999999", "99999999999999999999", "", "" },
    };

    for (const auto& c : cases)
    {
        const auto v = VersionNumber::fromText (c.text);
        EXPECT_EQ (v.major + "." + v.minor + "." + v.patch, juce::String (c.major) + "." + c.minor + "." + c.patch) << c.text;
    }

    // Parts past what 32 or 64 bits hold still compare as the numbers they are.
    struct Order { const char* newer; const char* older; };
    // Each pair must compare as numbers and not as text: "0.0.10" beats "0.0.5" although "1" sorts
    // before "5", and "1.0" beats "0.99999" because the major part decides first.
    const Order orders[] = {
        { "0.0.10", "0.0.5" }, { "0.1", "0.0.9" }, { "99999999999999999999", "0.0.5" }, { "2147483648.0.0", "0.0.5" },
        { "4294967296.0.1", "4294967296.0.0" }, { "0.0.18446744073709551616", "0.0.18446744073709551615" }, { "1.0", "0.99999" },
    };

    for (const auto& o : orders)
    {
        EXPECT_TRUE (VersionNumber::fromText (o.newer) > VersionNumber::fromText (o.older)) << o.newer << " > " << o.older;
        EXPECT_FALSE (VersionNumber::fromText (o.older) > VersionNumber::fromText (o.newer)) << o.older << " > " << o.newer;
    }

    EXPECT_FALSE (VersionNumber::fromText ("0.0.5") > VersionNumber::fromText ("0.0.5"));
    // Leading zeros are dropped when the text is read, so "00.0.5" equals "0.0.5" and neither is
    // newer.
    EXPECT_FALSE (VersionNumber::fromText ("00.0.5") > VersionNumber::fromText ("0.0.5"));
}

TEST_F (UpdateChecks, OffersOnlyAPublishedVersionNewerThanOurs)
{
    struct Case { const char* published; const char* offered; bool logged; };
    // The plugin runs 0.0.5, so only a newer published version is offered, trimmed of surrounding
    // whitespace. Texts that cannot be read as a version, such as "v1.0.0" or an HTML page, are
    // neither offered nor logged.
    const Case cases[] = {
        { "0.0.6\n", "0.0.6", true },
        { "0.0.5", "", true },
        { "0.0.4", "", true },
        { "0.1", "0.1", true },
        { "1", "1", true },
        { "\t0.0.10 \r\n", "0.0.10", true },
        { "v1.0.0", "", false },
        { "404: Not Found", "", false },
        { "<html>0.0.9</html>", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.published);
        publish (c.published);
        markLog();

        EXPECT_EQ (findNewerPublishedVersion (manifest(), readUpdateManifest), c.offered);

        const auto trimmed = juce::String (c.published).trim();
        // The log line quotes the published text after trimming, so the expected line is built
        // from the trimmed text.
        EXPECT_EQ (readNewLogMessages().contains ("Update check: running 0.0.5, published " + trimmed), c.logged);
    }
}

TEST_F (UpdateChecks, AnAnswerThatIsNotAPublishedVersionOffersNothing)
{
    publish ("0.0.9");

    // Each case queues one faulty answer on the manifest path; the published 0.0.9 would be
    // offered if any of these answers were taken for it.
    struct Case { const char* name; int status; juce::String body; juce::StringPairArray headers; };
    juce::StringPairArray redirect;
    redirect.set ("Location", manifest().toString (true));

    const Case cases[] = {
        { "error page",        404, "404: Not Found", {} },
        { "server error",      500, "0.0.9", {} },
        { "redirect",          302, "", redirect },
        { "a version too long", 200, juce::String::repeatedString ("9.", 600) + "9", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service->addFault ("GET", "/plugins/version.txt", c.status, c.body, c.headers);
        EXPECT_EQ (findNewerPublishedVersion (manifest(), readUpdateManifest), "");
    }

    // Each queued fault is used by one request, so after all four have been used the real
    // published text comes through.
    EXPECT_EQ (findNewerPublishedVersion (manifest(), readUpdateManifest), "0.0.9") << "the faults are used up";
}

TEST_F (UpdateChecks, NoNetworkOffersNothingAndLogsNothing)
{
    markLog();
    // Nothing listens on port 1 of the loopback address, so the request fails before any answer,
    // and the empty log shows that a failed connection writes no line.
    EXPECT_EQ (findNewerPublishedVersion (juce::URL ("http://127.0.0.1:1/plugins/version.txt"), readUpdateManifest), "");
    EXPECT_TRUE (readNewLogMessages().isEmpty());
}

TEST_F (UpdateChecks, TheLocalServicePublishesOurOwnVersionSoNothingIsOffered)
{
    EXPECT_EQ (findNewerPublishedVersion (manifest(), readUpdateManifest), "");
    // The whole log is read here because markLog was not called; the service's default published
    // version equals ours, so nothing newer is offered.
    EXPECT_TRUE (readLogMessages().contains (juce::String ("Update check: running 0.0.5, published ") + pluginVersion));
}

TEST_F (UpdateChecks, APlainHttpManifestOffTheMachineIsNeverAsked)
{
    markLog();
    // Unlike the loopback address above, a plain-http manifest on another host is refused before
    // any request, and the refusal is logged.
    EXPECT_EQ (findNewerPublishedVersion (juce::URL ("http://updates.example.com/plugins/version.txt"), readUpdateManifest), "");
    EXPECT_TRUE (readNewLogMessages().joinIntoString ("\n").contains ("Refusing to send a request without https"));
}

// Dialogs need a window system: CTest runs this under scripts/with-display.sh.
TEST (UpdateDialog, OneOfferAtATimeHoweverManyWindowsAsk)
{
    // Without an X display, dialogs cannot open, so the test is skipped.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";

    juce::ScopedJuceInitialiser_GUI gui;
    auto& modals = *juce::ModalComponentManager::getInstance();
    const juce::URL page ("http://127.0.0.1:1/plugin/");

    showUpdateDialog ("0.0.9", nullptr, page);
    showUpdateDialog ("0.0.9", nullptr, page);     // a second window opens meanwhile
    // Lets the message loop run so the dialog, which opens asynchronously, appears before the
    // modal count is checked.
    test::pumpFor (200);
    EXPECT_EQ (modals.getNumModalComponents(), 1);

    // Ending modal state with 0 stands for the user choosing to postpone.
    modals.getModalComponent (0)->exitModalState (0);   // "Later"
    test::pumpFor (200);
    EXPECT_EQ (modals.getNumModalComponents(), 0);

    showUpdateDialog ("0.0.9", nullptr, page);     // answered: the next opening asks again
    test::pumpFor (200);
    EXPECT_EQ (modals.getNumModalComponents(), 1);
    modals.getModalComponent (0)->exitModalState (0);
    // Closes the last dialog before the GUI initialiser goes out of scope.
    test::pumpFor (200);
}
