/*
 * Tests how the service client pages through the voice catalogue and how voice records are read,
 * filtered and looked up. The VoiceListing fixture queues canned answers for GET /api/v2/voices,
 * calls getAllVoices, and checks the voice count, the query strings requested and the log lines or
 * listing problem left behind. The VoiceRecords tests feed hand-written JSON to parseVoice,
 * loadVoices, filterVoices and findVoiceByIndex without any service.
 */
#include "helpers/ServiceFixture.h"

#include "service/RequestLayer.h"
#include "service/VoiceCatalogue.h"

using namespace lumvarella;

namespace
{
class VoiceListing : public test::ServiceFixture
{
protected:
    /** A page answer with `count` available voices numbered from `first`. */
    static juce::String page (int first, int count)
    {
        juce::Array<juce::var> list;

        // Ids run from first to first + count - 1, so page (70, 70) holds ids 70 to 139.
        for (int i = first; i < first + count; ++i)
            list.add (juce::JSON::parse (json ("{'id': ") + juce::String (i)
                                         + json (", 'name': 'V', 'available': true, 'accents': [{'id': 1, 'info': {'name': 'A'}}]}")));

        return juce::JSON::toString (makeObjectWith ("list", list), true);
    }

    void answerVoicePages (std::initializer_list<juce::String> bodies)
    {
        // One 200 answer per body, which the tests expect to be served to successive voice
        // requests in the order given.
        for (const auto& body : bodies)
            service->addFault ("GET", "/api/v2/voices", 200, body);
    }

    juce::StringArray requestedOffsets() const
    {
        juce::StringArray offsets;
        // Keeps what follows the first '?', so a request for /api/v2/voices?limit=70&offset=0
        // gives limit=70&offset=0, and a line without '?' gives an empty string.
        for (const auto& line : service->getRequestLines())
            offsets.add (line.fromFirstOccurrenceOf ("?", false, false));
        return offsets;
    }
};

TEST_F (VoiceListing, PagesOfSeventyUntilAShortPage)
{
    signIn();
    // 70 + 70 + 10 = 150; the short third page ends the paging, so no request at offset 210 is
    // made.
    answerVoicePages ({ page (0, 70), page (70, 70), page (140, 10) });

    const auto catalogue = client->getAllVoices();

    EXPECT_EQ (catalogue["list"].getArray()->size(), 150);
    EXPECT_EQ (requestedOffsets(), juce::StringArray ("limit=70&offset=0", "limit=70&offset=70", "limit=70&offset=140"));
    EXPECT_EQ (readNewLogMessages(), test::lines ({
        "Initiating request to retrieve all available voices.",
        "HTTP Request completed with status code: 200",
        "Successfully retrieved batch (offset 0) with 70 voices.",
        "HTTP Request completed with status code: 200",
        "Successfully retrieved batch (offset 70) with 70 voices.",
        "HTTP Request completed with status code: 200",
        "Retrieved final batch (offset 140) with 10 voices.",
        "Successfully retrieved all available voices. Total count: 150" }));
}

TEST_F (VoiceListing, EmptyPageEndsWithoutItsOwnLine)
{
    signIn();
    // An empty third page ends the paging as a short one does, but adds no batch line for offset
    // 140.
    answerVoicePages ({ page (0, 70), page (70, 70), json ("{'list': []}") });

    EXPECT_EQ (client->getAllVoices()["list"].getArray()->size(), 140);
    EXPECT_EQ (requestedOffsets().size(), 3);
    EXPECT_EQ (readNewLogMessages().strings.getLast(), "Successfully retrieved all available voices. Total count: 140");
    EXPECT_FALSE (readNewLogMessages().joinIntoString ("\n").contains ("offset 140"));
}

TEST_F (VoiceListing, FailedPageKeepsTheVoicesGatheredSoFar)
{
    struct Case { const char* name; juce::String failingPage; const char* failureLine; };
    // A bare array fails with a different line from a body without a list, but after a full first
    // page every case keeps its 70 voices.
    const Case cases[] = {
        { "array answer", "[]", "Failed to retrieve voices for offset 70" },
        { "object without a list", json ("{'detail': 'busy'}"), "Response does not contain a valid list of voices." },
        { "HTML error", "<html>502</html>", "Response does not contain a valid list of voices." },
    };

    signIn();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        answerVoicePages ({ page (0, 70), c.failingPage });

        EXPECT_EQ (client->getAllVoices()["list"].getArray()->size(), 70);
        const auto messages = readLogMessages();
        EXPECT_EQ (messages[messages.size() - 2], c.failureLine);
        EXPECT_EQ (messages[messages.size() - 1], "Successfully retrieved all available voices. Total count: 70");
    }
}

// A first page that fails is no catalogue, not an empty one.
TEST_F (VoiceListing, AFirstPageThatFailsGivesNoCatalogueAndSaysWhy)
{
    // A failing first page returns a void var and leaves its reason in getListingProblem: the
    // parse failure for a truncated body, or the service's detail text for an error status.
    struct Case { const char* name; int status; juce::String body; const char* problem; };
    const Case cases[] = {
        { "cut or unparseable", 200, "{\"list\": [{\"id\": ", "Invalid response format" },
        { "a 503 with a detail", 503, json ("{'detail': 'busy'}"), "busy" },
    };

    signIn();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service->addFault ("GET", "/api/v2/voices", c.status, c.body);
        EXPECT_TRUE (client->getAllVoices().isVoid());
        EXPECT_EQ (client->getListingProblem(), c.problem);
    }

    // A client whose endpoints nothing answers reports the connection failure as its problem.
    ServiceClient offline (unreachableEndpoints());
    EXPECT_TRUE (offline.getAllVoices().isVoid());
    EXPECT_EQ (offline.getListingProblem(), "Failed to connect to server");
}

TEST_F (VoiceListing, ServiceThatIgnoresTheOffsetIsCappedAndLogged)
{
    signIn();
    // The same full page is answered maxVoicePages + 5 times, as if the offset were ignored; no
    // short page ever comes, so only the cap stops the paging.
    service->addFault ("GET", "/api/v2/voices", 200, page (0, 70), {}, maxVoicePages + 5);

    const auto catalogue = client->getAllVoices();

    EXPECT_EQ (catalogue["list"].getArray()->size(), maxVoicePages * voicePageSize);
    EXPECT_EQ (service->getRequestLines().size(), maxVoicePages);
    const auto messages = readLogMessages();
    EXPECT_EQ (messages[messages.size() - 2],
               "Stopped retrieving voices after " + juce::String (maxVoicePages) + " pages; keeping the voices retrieved so far.");
}

TEST_F (VoiceListing, TheServiceCatalogueLoadsCleanedAndNumbered)
{
    signIn();
    const auto catalogue = client->getAllVoices();
    const auto raw = toVoices (catalogue["list"]);
    const auto voices = loadVoices (catalogue);

    // At least 150 raw voices means a third request at offset 140, and loadVoices must drop at
    // least one of them.
    EXPECT_GE (raw.size(), 150u);
    EXPECT_LT (voices.size(), raw.size());
    EXPECT_EQ (requestedOffsets()[2], "limit=70&offset=140");

    for (size_t i = 0; i < voices.size(); ++i)
    {
        EXPECT_EQ (voices[i].index, (int) i + 1);
        EXPECT_TRUE (voices[i].available);
        EXPECT_FALSE (voices[i].accents.empty());
    }

    // Each of the 2 x 4 x 3 = 24 gender, age and pitch combinations must match at least one loaded
    // voice.
    for (const char* gender : { "male", "female" })
        for (const char* age : { "child", "young", "adult", "senior" })
            for (const char* pitch : { "low", "mid", "high" })
                EXPECT_FALSE (filterVoices (voices, gender, age, pitch).empty()) << gender << " " << age << " " << pitch;
}

//==============================================================================
juce::DynamicObject::Ptr object (const juce::String& jsonText)
{
    // Single quotes become double ones so the JSON can be written inside C++ strings without
    // escapes.
    return juce::JSON::parse (jsonText.replaceCharacter ('\'', '"')).getDynamicObject();
}

TEST (VoiceRecords, AreReadFromTheirMembers)
{
    // The numeric id 17 comes back as the string "17", and index stays 0; numbering happens in
    // loadVoices.
    const auto voice = parseVoice (*object ("{'id': 17, 'name': 'Nova', 'gender': 'female', 'age_group': 'adult',"
                                            " 'pitch_group': 'high', 'available': true,"
                                            " 'accents': [{'id': 'a1', 'info': {'name': 'British'}}, 3, {'id': 2},"
                                            "             {'id': 4, 'info': {}}, {'id': 5, 'info': 'x'}]}"));
    EXPECT_EQ (voice.index, 0);
    EXPECT_EQ (voice.id, "17");
    EXPECT_EQ (voice.name, "Nova");
    EXPECT_EQ (voice.gender, "female");
    EXPECT_EQ (voice.age_group, "adult");
    EXPECT_EQ (voice.pitch_group, "high");
    EXPECT_TRUE (voice.available);

    ASSERT_EQ (voice.accents.size(), 4u);        // the entry 3 is not an object
    EXPECT_EQ (voice.accents[0].name, "British");
    EXPECT_EQ (voice.accents[1].name, "Unknown");  // no "info"
    EXPECT_EQ (voice.accents[2].name, "");         // "info" without "name"
    EXPECT_EQ (voice.accents[3].name, "Unknown");  // "info" not an object
    EXPECT_EQ (voice.accents[1].id, "2");

    // Without id or available members, and with accents that are not an array, the record gets an
    // empty id, false availability and no accents.
    const auto bare = parseVoice (*object ("{'accents': 'none'}"));
    EXPECT_EQ (bare.id, "");
    EXPECT_FALSE (bare.available);
    EXPECT_TRUE (bare.accents.empty());
}

TEST (VoiceRecords, LoadKeepsAvailableVoicesWithAccentsNumberedWithoutGaps)
{
    // Ids 1, 5 and 6 survive: 2 is unavailable, 3 has no available member, 4 has no accents and
    // the string is not an object; 5 shows that an available of 1 counts.
    const auto catalogue = juce::JSON::parse (juce::String ("{'list': ["
        "{'id': 1, 'available': true,  'accents': [{'id': 1}]},"
        "{'id': 2, 'available': false, 'accents': [{'id': 1}]},"
        "{'id': 3,                     'accents': [{'id': 1}]},"
        "{'id': 4, 'available': true,  'accents': []},"
        "'not an object',"
        "{'id': 5, 'available': 1,     'accents': [{'id': 1}]},"
        "{'id': 6, 'available': true,  'accents': [{'id': 1}]}]}").replaceCharacter ('\'', '"'));

    const auto voices = loadVoices (catalogue);

    ASSERT_EQ (voices.size(), 3u);
    EXPECT_EQ (voices[0].id + voices[1].id + voices[2].id, "156");
    // 1 + 10 x 2 + 100 x 3 = 321, so the kept voices are numbered 1, 2 and 3 in order.
    EXPECT_EQ (voices[0].index + 10 * voices[1].index + 100 * voices[2].index, 321);

    EXPECT_TRUE (loadVoices (juce::var()).empty());
    EXPECT_TRUE (toNamedItems (juce::var ("not a list")).empty());
}

TEST (VoiceRecords, FiltersCompareExactly)
{
    // Voice 3 has "Female" with a capital and voice 4 an empty age group, to show that matching
    // neither folds case nor treats blanks as wildcards.
    std::vector<Voice> voices (4);
    const char* fields[][3] = { { "female", "adult", "high" }, { "male", "adult", "high" },
                                { "Female", "young", "high" }, { "female", "", "high" } };

    for (size_t i = 0; i < voices.size(); ++i)
    {
        voices[i].index = (int) i + 1;
        voices[i].gender = fields[i][0];
        voices[i].age_group = fields[i][1];
        voices[i].pitch_group = fields[i][2];
    }

    const auto indices = [] (const std::vector<Voice>& list)
    {
        juce::String text;
        for (const auto& v : list)
            text << v.index;
        return text;
    };

    // "any" matches every value; female keeps 1 and 4 but not 3, and adult rejects voice 4.
    EXPECT_EQ (indices (filterVoices (voices, "any", "any", "any")), "1234");
    EXPECT_EQ (indices (filterVoices (voices, "female", "any", "high")), "14");
    EXPECT_EQ (indices (filterVoices (voices, "any", "adult", "any")), "12");
    EXPECT_EQ (indices (filterVoices (voices, "male", "young", "any")), "");

    EXPECT_EQ (findVoiceByIndex (voices, 2).gender, "male");
    // Indices 0, 5 and -1 match no voice, so each lookup returns a default Voice.
    for (int missing : { 0, 5, -1 })
    {
        const auto none = findVoiceByIndex (voices, missing);
        EXPECT_EQ (none.index, 0);
        EXPECT_EQ (none.gender, "");
        EXPECT_FALSE (none.available);
        EXPECT_TRUE (none.accents.empty());
    }
}
} // namespace
