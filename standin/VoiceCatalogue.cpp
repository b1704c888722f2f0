/*
 * Builds the voice list as a JSON array from the loop index alone, so every run yields the same
 * 156 entries. Each field cycles through a small table or test with its own period: names every
 * 52, age group every 8, pitch group every 24, availability every 13 and missing accents every 17.
 * These periods spread the combinations across the list. Voice ids and accent ids switch between
 * numbers and texts by index, so anything reading the list has to accept both kinds.
 */
#include "Catalogue.h"

#include <array>

namespace standin
{

/*  A fixed catalogue of 156 voices that covers the whole filter vocabulary.
    Some voices are unavailable and some have no accents, as on the real
    service; one accent has no "info". Ids mix numbers and texts.
*/
Json buildVoiceCatalogue()
{
    static constexpr std::array<const char*, 52> names {
        "Anna", "Ben", "Clara", "David", "Elena", "Felix", "Greta", "Hugo", "Iris", "Jonas",
        "Katrin", "Leo", "Maya", "Nils", "Olga", "Paul", "Quinn", "Rosa", "Sven", "Tara",
        "Uma", "Viktor", "Wendy", "Xaver", "Yara", "Zeno", "Alba", "Bruno", "Cora", "Dario",
        "Ella", "Finn", "Gina", "Henrik", "Ines", "Jakob", "Kira", "Lars", "Mila", "Noah",
        "Orla", "Pavel", "Rhea", "Sami", "Tilde", "Ugo", "Vera", "Wim", "Xenia", "Yusuf",
        "Zoe", "Amos" };
    static constexpr std::array<const char*, 4> ageGroups { "child", "young", "adult", "senior" };
    static constexpr std::array<const char*, 3> pitchGroups { "low", "mid", "high" };
    static constexpr std::array<std::pair<const char*, const char*>, 6> accents {
        { { "en-us", "American English" }, { "en-gb", "British English" }, { "de-de", "German" },
          { "fr-fr", "French" }, { "es-es", "Spanish" }, { "it-it", "Italian" } } };

    constexpr int voiceCount = 156;
    auto list = Json::array();

    for (int i = 0; i < voiceCount; ++i)
    {
        // 156 is three times 52, so each name appears once plain, once with " II" and once with "
        // III"; i = 55 gives round 1 and "David II".
        const auto round = i / (int) names.size();
        const std::string name = std::string (names[(std::size_t) i % names.size()])
                               + (round == 0 ? "" : round == 1 ? " II" : " III");

        Json voice;
        // Every third voice gets a numeric id: i = 3 gives 1003, and i = 4 gives "voice-4".
        voice["id"] = i % 3 == 0 ? Json (1000 + i) : Json ("voice-" + std::to_string (i));
        voice["name"] = name;
        voice["gender"] = i % 2 == 0 ? "male" : "female";
        voice["age_group"] = ageGroups[(std::size_t) (i / 2) % ageGroups.size()];
        voice["pitch_group"] = pitchGroups[(std::size_t) (i / 8) % pitchGroups.size()];
        // Twelve voices come out unavailable (i = 5, 18, … 148).
        voice["available"] = i % 13 != 5;

        auto voiceAccents = Json::array();

        // Nine voices get an empty accent list (i = 3, 20, … 139).
        if (i % 17 != 3)
        {
            // One to three accents, rotating through the table from position i. Only the second
            // accent has a numeric id: i = 10 gives es-es and then 205 for Italian.
            const auto accentCount = 1 + i % 3;

            for (int a = 0; a < accentCount; ++a)
            {
                const auto& [code, label] = accents[(std::size_t) (i + a) % accents.size()];
                Json accent { { "id", a == 1 ? Json (200 + (i + a) % (int) accents.size()) : Json (code) } };

                // The single accent left without info is the first accent of voice 10.
                if (i != 10 || a != 0)
                    accent["info"] = { { "name", label } };

                voiceAccents.push_back (accent);
            }
        }

        voice["accents"] = voiceAccents;
        list.push_back (voice);
    }

    return list;
}

} // namespace standin
