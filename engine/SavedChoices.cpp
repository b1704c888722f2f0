/*
 * Saves the user's choices as a versioned JSON object and reads them back under strict checks.
 * toBlob builds the object from nested DynamicObjects. readSavedChoices first rejects blobs that
 * are empty, too large, not UTF-8, hazardous or not JSON objects, or of a missing or newer
 * version. Then a MemberReader visits every member, keeping only the first problem, and any
 * problem discards the whole result.
 */
#include "engine/SavedChoices.h"

#include "service/VoiceCatalogue.h"
#include "storage/JsonHazards.h"

#include <cstdlib>

namespace lumvarella
{

namespace
{
    // Upper bound on every text member, so a damaged blob cannot fill the window with huge
    // strings.
    constexpr int maxTextLength = 1024;
    // Pitch correction is accepted from -12 to +12 semitones.
    constexpr int maxPitchCorrection = 12;

    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        // The var takes a reference-counted hold on the object, so nothing is deleted here.
        auto* object = new juce::DynamicObject();

        for (const auto& [name, value] : members)
            object->setProperty (name, value);

        return juce::var (object);
    }

    /** Reads one member, remembering the first thing wrong with the blob. */
    class MemberReader
    {
    public:
        // Empty while every member read so far was valid. Once set, later failures do not replace
        // it.
        juce::String problem;

        // Even on failure it returns the value's text, so reading continues. The caller must check
        // problem before using anything read. A missing member is a void var and counts as not a
        // text.
        juce::String text (const juce::var& object, const char* name)
        {
            const auto value = object.getProperty (name, {});

            if (! value.isString() || value.toString().length() > maxTextLength)
                fail (juce::String ("\"") + name + "\" is not a text");

            return value.toString();
        }

        juce::String choice (const juce::var& object, const char* name, const juce::StringArray& choices)
        {
            const auto value = text (object, name);

            // Membership is tested only while no problem is recorded, so a bad type is not
            // reported a second time as a bad value.
            if (problem.isEmpty() && ! choices.contains (value))
                fail (juce::String ("\"") + name + "\" is not one of the filter's values");

            return value;
        }

        juce::var object (const juce::var& value, const char* name)
        {
            // juce::var reports arrays as objects too, so they are excluded explicitly. The value
            // is returned either way: reading members of a non-object yields void and fails
            // quietly behind the recorded problem.
            if (! value.isObject() || value.isArray())
                fail (juce::String ("\"") + name + "\" is not an object");

            return value;
        }

        void fail (const juce::String& why)
        {
            if (problem.isEmpty())
                problem = why;
        }
    };
} // namespace

juce::MemoryBlock SavedChoices::toBlob() const
{
    auto calibration = makeObject ({ { "id", calibrationId } });

    // "used" is written only once chosen, so reading back an unset choice leaves it empty.
    if (useCalibration.has_value())
        calibration.getDynamicObject()->setProperty ("used", *useCalibration);

    const auto root = makeObject ({
        { "version", currentVersion },
        { "voice", makeObject ({ { "id", voiceId }, { "name", voiceName } }) },
        { "accent", accentId },
        { "pitchCorrection", pitchCorrection },
        { "calibration", calibration },
        { "filters", makeObject ({ { "gender", gender }, { "age", age }, { "pitchGroup", pitchGroup } }) }
    });

    // Written compactly, with no trailing null byte in the block.
    const auto text = juce::JSON::toString (root, true);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

SavedChoicesReading readSavedChoices (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return { std::nullopt, "it is empty" };

    if (size > SavedChoices::maxBlobSize)
        return { std::nullopt, "it is larger than " + juce::String (SavedChoices::maxBlobSize) + " bytes" };

    const auto* bytes = static_cast<const char*> (data);

    if (! juce::CharPointer_UTF8::isValidString (bytes, size))
        return { std::nullopt, "it is not text" };

    const auto text = juce::String::fromUTF8 (bytes, size);
    juce::var root;

    if (const auto hazard = findJsonHazard (text); hazard.isNotEmpty())
        return { std::nullopt, hazard };

    if (juce::JSON::parse (text, root).failed() || ! root.isObject() || root.isArray())
        return { std::nullopt, "it is not a JSON object" };

    const auto version = root.getProperty ("version", {});

    // Must be a JSON integer of at least 1. For example, "1.0" parses as a double and is refused.
    if (! (version.isInt() || version.isInt64()) || (juce::int64) version < 1)
        return { std::nullopt, "it has no version" };

    // A newer version is refused rather than half-read, so its choices are not silently lost.
    if ((juce::int64) version > SavedChoices::currentVersion)
        return { std::nullopt, "it was written by a newer version (" + version.toString() + ")" };

    MemberReader read;
    SavedChoices choices;

    const auto voice = read.object (root.getProperty ("voice", {}), "voice");
    choices.voiceId = read.text (voice, "id");
    choices.voiceName = read.text (voice, "name");
    choices.accentId = read.text (root, "accent");

    const auto pitch = root.getProperty ("pitchCorrection", {});

    // Only an integer within range passes. For example, 13 or 2.5 records a problem, and the value
    // assigned below is then discarded with everything else.
    if (! pitch.isInt() || std::abs ((int) pitch) > maxPitchCorrection)
        read.fail ("\"pitchCorrection\" is not a whole number of semitones from -12 to 12");

    choices.pitchCorrection = (int) pitch;

    const auto calibration = read.object (root.getProperty ("calibration", {}), "calibration");
    choices.calibrationId = read.text (calibration, "id");

    // "used" is optional. When it is absent, useCalibration stays empty, but when present it must
    // be a bool.
    if (calibration.hasProperty ("used"))
    {
        const auto used = calibration.getProperty ("used", {});

        if (! used.isBool())
            read.fail ("\"used\" is not true or false");

        choices.useCalibration = (bool) used;
    }

    const auto filters = read.object (root.getProperty ("filters", {}), "filters");
    choices.gender = read.choice (filters, "gender", getGenderChoices());
    choices.age = read.choice (filters, "age", getAgeChoices());
    choices.pitchGroup = read.choice (filters, "pitchGroup", getPitchGroupChoices());

    // Returns the first problem met in reading order, with no choices.
    if (read.problem.isNotEmpty())
        return { std::nullopt, read.problem };

    return { choices, {} };
}

bool SavedChoices::operator== (const SavedChoices& other) const
{
    // Compares every stored member. The version is not a member, so blobs of different versions
    // can compare equal.
    return voiceId == other.voiceId && voiceName == other.voiceName && accentId == other.accentId
        && pitchCorrection == other.pitchCorrection && calibrationId == other.calibrationId
        && useCalibration == other.useCalibration && gender == other.gender && age == other.age
        && pitchGroup == other.pitchGroup;
}

} // namespace lumvarella
