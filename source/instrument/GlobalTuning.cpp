#include "instrument/GlobalTuning.h"

#include "foundation/VQInputFile.h"
#include "foundation/VQLog.h"

// The tuning library is used as shipped; its warnings are not ours to fix.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wswitch-enum", "-Wsign-conversion")
#include <Tunings.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace
{
// Frequencies beyond these are held there: the engine has no use for notes far outside the
// keyboard, and a scale with absurd intervals must still give finite note numbers.
constexpr double lowestFrequencyHz = 8.0;
constexpr double highestFrequencyHz = 13000.0;

// Mapping entries far beyond the scale's size only make the tuning library count periods for a
// very long time (or overflow); no playable pitch needs them.
constexpr int largestMappedDegree = 1 << 16;

double noteForFrequency (double hz)
{
    return 69.0 + 12.0 * std::log2 (juce::jlimit (lowestFrequencyHz, highestFrequencyHz, hz) / 440.0);
}

int floorDivide (int value, int divisor)
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

[[noreturn]] void refuse (const juce::String& reason)
{
    throw Tunings::TuningError (reason.toStdString());
}

// The tuning library indexes its tables with numbers taken straight from the mapping file and
// does not check them. Refuse what would make it read outside them. A reference note that lies
// outside the map is brought into it by whole map repeats, which moves no pitch when one repeat
// spans a whole number of periods.
Tunings::KeyboardMapping mappingTheLibraryCanUse (const Tunings::Scale& scale, Tunings::KeyboardMapping mapping)
{
    if (! (mapping.tuningFrequency > 0.0 && std::isfinite (mapping.tuningFrequency)))
        refuse ("The keyboard mapping's reference frequency " + juce::String (mapping.tuningFrequency) +
                " is not a usable frequency.");

    for (const auto note : { mapping.middleNote, mapping.tuningConstantNote })
        if (note < 0 || note > 127)
            refuse ("The keyboard mapping names note " + juce::String (note) + ", which is not a MIDI note (0..127).");

    if (mapping.count <= 0)
        return mapping;

    const auto& keys = mapping.keys;
    if (std::none_of (keys.begin(), keys.end(), [] (int degree) { return degree >= 0; }))
        refuse ("The keyboard mapping leaves every key unmapped.");

    const bool degreesWithinFormalOctave = mapping.octaveDegrees > 0 && mapping.octaveDegrees != mapping.count;
    const auto degreeLimit = degreesWithinFormalOctave ? scale.count : largestMappedDegree;
    for (size_t key = 0; key < keys.size(); ++key)
        if (keys[key] > degreeLimit)
            refuse ("Key " + juce::String ((int) key) + " of the keyboard mapping names scale degree " +
                    juce::String (keys[key]) + ", but the scale has " + juce::String (scale.count) + " notes.");

    const auto referenceKey = mapping.tuningConstantNote - mapping.middleNote;
    if (referenceKey >= 0 && referenceKey < mapping.count)
        return mapping;

    if (! degreesWithinFormalOctave && mapping.count != scale.count)
        refuse ("The reference note " + juce::String (mapping.tuningConstantNote) +
                " lies outside the keyboard mapping's " + juce::String (mapping.count) + " keys from note " +
                juce::String (mapping.middleNote) + ".");

    mapping.middleNote += floorDivide (referenceKey, mapping.count) * mapping.count;
    return mapping;
}

// Far beyond any real scale or mapping; a bigger file is not one.
constexpr juce::int64 maxTuningFileBytes = 1024 * 1024;

std::string readWholeText (const juce::URL& url)
{
    // Only regular files: a FIFO or a device would block or never end. The bytes go to the
    // library as they are; it reads ASCII.
    if (url.isLocalFile())
    {
        const auto bytes = VQInputFile::readWhole (url.getLocalFile(), maxTuningFileBytes);
        if (! bytes.ok())
            refuse ("Unable to open file: " + bytes.errorMessage());
        const auto* data = static_cast<const char*> (bytes->getData());
        auto size = bytes->getSize();
        if (size >= 2 && ((juce::uint8) data[0] == 0xff || (juce::uint8) data[0] == 0xfe) &&
            ((juce::uint8) data[1] == 0xfe || (juce::uint8) data[1] == 0xff))
            refuse ("The file " + url.getLocalFile().getFullPathName().quoted() +
                    " is UTF-16 text; scale and keyboard mapping files are plain text.");
        if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
            data += 3, size -= 3;
        return std::string (data, size);
    }

    if (auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
        return stream->readEntireStreamAsString().toStdString();

    const auto where = url.isLocalFile() ? url.getLocalFile().getFullPathName() : url.toString (false);
    refuse ("Unable to open file '" + where + "'");
}

// Steps that are not finite, or a period that does not rise, give no usable pitch.
void checkScale (const Tunings::Scale& loaded)
{
    for (const auto& tone : loaded.tones)
        if (! std::isfinite (tone.cents) || ! std::isfinite (tone.floatValue))
            refuse ("The scale holds a step that is not a finite number of cents: " + juce::String (tone.stringRep) +
                    ".");
    if (loaded.tones.empty() || ! (loaded.tones.back().cents > 0.0))
        refuse ("The scale's period is not above 0 cents.");
}

// The library's texts quote lines of the file, which need not be valid UTF-8.
juce::String textOf (const std::exception& e)
{
    return juce::String::createStringFromData (e.what(), (int) std::strlen (e.what()));
}

juce::Result logFailure (const char* operation, const juce::String& reason)
{
    VQLog::getInstance().warning (juce::String (operation) + " error: " + reason);
    return juce::Result::fail (reason);
}
} // namespace

GlobalTuning::GlobalTuning()
    : scale (std::make_unique<Tunings::Scale>())
    , keyboardMapping (std::make_unique<Tunings::KeyboardMapping>())
{
    resetToDefault();
}

GlobalTuning::~GlobalTuning() = default;

void GlobalTuning::resetToDefault()
{
    customTuningActive = false;
    *scale = Tunings::evenTemperament12NoteScale();
    *keyboardMapping = Tunings::KeyboardMapping();
    sclUrl = {};
    kbmUrl = {};
    a69Frequency = 440.0f;
    rebuild();
}

void GlobalTuning::resetScale()
{
    *scale = Tunings::evenTemperament12NoteScale();
    sclUrl = {};
    rebuildAfterReset ("resetScale()");
}

void GlobalTuning::resetKeyboardMapping()
{
    *keyboardMapping = Tunings::KeyboardMapping();
    kbmUrl = {};
    rebuildAfterReset ("resetKeyboardMapping()");
}

juce::Result GlobalTuning::setA69Frequency (float frequencyHz)
{
    if (! (frequencyHz >= 50.0f && frequencyHz <= 1000.0f))
        return juce::Result::ok();

    try
    {
        auto mapping = Tunings::tuneA69To (frequencyHz);
        const auto isActive = customTuningActive || ! juce::exactlyEqual (frequencyHz, 440.0f);
        auto table = buildTable (*scale, mapping, isActive);

        *keyboardMapping = std::move (mapping);
        kbmUrl = {};
        customTuningActive = isActive;
        a69Frequency = frequencyHz;
        tables.publish (std::move (table));
        return juce::Result::ok();
    }
    catch (const std::exception& e)
    {
        return logFailure ("setA69Frequency()", textOf (e));
    }
}

juce::Result GlobalTuning::readSCLUrl (const juce::URL& url)
{
    try
    {
        auto loaded = Tunings::parseSCLData (readWholeText (url));
        checkScale (loaded);
        auto table = buildTable (loaded, *keyboardMapping, true);

        *scale = std::move (loaded);
        sclUrl = juce::URL (url); // copy-assigning a URL passes memcpy a null pointer
        customTuningActive = true;
        tables.publish (std::move (table));
        return juce::Result::ok();
    }
    catch (const std::exception& e)
    {
        auto result = logFailure ("readSCLUrl()", textOf (e));

        // What is heard must match what the host state saves: no scale file, so equal temperament.
        *scale = Tunings::evenTemperament12NoteScale();
        sclUrl = {};
        rebuildAfterReset ("readSCLUrl()");
        return result;
    }
}

juce::Result GlobalTuning::readKBMFile (const juce::URL& url)
{
    try
    {
        auto loaded = Tunings::parseKBMData (readWholeText (url));
        auto table = buildTable (*scale, loaded, true);

        *keyboardMapping = std::move (loaded);
        kbmUrl = juce::URL (url);
        customTuningActive = true;
        tables.publish (std::move (table));
        return juce::Result::ok();
    }
    catch (const std::exception& e)
    {
        // The previous mapping stays in force, and so does the file the host state names for it.
        return logFailure ("readKBMFile()", textOf (e));
    }
}

float GlobalTuning::getAdjustedNote (int midiNote) noexcept
{
    const auto* table = tables.adopt();
    jassert (table != nullptr); // the constructor publishes the first table

    if (! table->customTuningActive)
        return (float) midiNote;

    const auto index = juce::jlimit (0, tableSize - 1, midiNote - lowestTableNote);
    return table->notes[(size_t) index];
}

std::unique_ptr<GlobalTuning::NoteTable> GlobalTuning::buildTable (const Tunings::Scale& forScale,
                                                                   const Tunings::KeyboardMapping& forMapping,
                                                                   bool isCustomTuningActive)
{
    for (const auto& tone : forScale.tones)
        if (! std::isfinite (tone.cents))
            refuse ("The scale's tone '" + juce::String (juce::CharPointer_UTF8 (tone.stringRep.c_str())) +
                    "' is not a usable interval.");

    const Tunings::Tuning tuning (forScale, mappingTheLibraryCanUse (forScale, forMapping));

    auto table = std::make_unique<NoteTable>();
    table->customTuningActive = isCustomTuningActive;
    auto& notes = table->notes;

    std::array<bool, tableSize> isMapped{};
    for (size_t i = 0; i < (size_t) tableSize; ++i)
    {
        const auto note = (int) i + lowestTableNote;
        isMapped[i] = tuning.isMidiNoteMapped (note);
        if (! isMapped[i])
            continue;

        const auto hz = tuning.frequencyForMidiNote (note);
        if (std::isnan (hz))
            refuse ("The scale gives no usable frequency for MIDI note " + juce::String (note) + ".");
        notes[i] = (float) noteForFrequency (hz);
    }

    // The library gives unmapped keys a placeholder (half the reference frequency); they sound
    // between their mapped neighbours instead.
    std::optional<size_t> previous;
    for (size_t i = 0; i < (size_t) tableSize; ++i)
    {
        if (isMapped[i])
        {
            previous = i;
            continue;
        }

        auto next = i + 1;
        while (next < (size_t) tableSize && ! isMapped[next])
            ++next;

        if (! previous.has_value() && next == (size_t) tableSize)
            refuse ("The keyboard mapping leaves every key unmapped.");

        for (auto gap = i; gap < next; ++gap)
        {
            if (! previous.has_value())
                notes[gap] = notes[next];
            else if (next == (size_t) tableSize)
                notes[gap] = notes[*previous];
            else
                notes[gap] = juce::jmap ((float) gap, (float) *previous, (float) next, notes[*previous], notes[next]);
        }
        i = next - 1;
    }

    return table;
}

void GlobalTuning::rebuild()
{
    tables.publish (buildTable (*scale, *keyboardMapping, customTuningActive));
}

// A reset cannot fail. When what remains does not fit the default that came in (a 19-degree
// mapping on the 12-tone scale), both go back to their defaults, with a warning.
void GlobalTuning::rebuildAfterReset (const char* operation)
{
    try
    {
        rebuild();
        return;
    }
    catch (const std::exception& e)
    {
        VQLog::getInstance().warning (juce::String (operation) + " error: " + textOf (e) +
                                      "; the default scale and keyboard mapping are used.");
    }

    *scale = Tunings::evenTemperament12NoteScale();
    *keyboardMapping = Tunings::KeyboardMapping();
    sclUrl = {};
    kbmUrl = {};
    rebuild();
}
