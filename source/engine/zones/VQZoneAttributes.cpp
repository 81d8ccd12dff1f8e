/*
 * Translates the words and names of zone attributes into codes, route numbers and controller
 * numbers, and holds the limits for a few values. The word functions fall back to a default code
 * for text they do not know, so a bad preset still yields a usable zone. Output and controller
 * attributes are recognised by parsing the name itself, and controllersNamedIn uses that parsing
 * to find which controllers a set of elements mentions. The two order lists are built on first use
 * and then shared.
 */
#include "engine/zones/VQZoneAttributes.h"

#include "engine/streaming/VQWaveCacheFile.h"
#include "foundation/VQIdentifiers.h"

#include <algorithm>
#include <cstdlib>

namespace VQZoneAttributes
{
float clampPan (float pan) noexcept
{
    return juce::jlimit (-1.0f, 1.0f, pan);
}

int clampSeqLength (int length) noexcept
{
    return juce::jlimit (0, 99, length);
}

float clampGlideTime (float seconds) noexcept
{
    return juce::jlimit (0.0f, 10.0f, seconds);
}

int resolveEnd (int frame, const VQWaveCacheFile* file) noexcept
{
    // With a file of 48000 frames, both -1 and 60000 give 47999. Without a file the length is
    // unknown, so -1 is kept and can be resolved once there is one.
    if (file == nullptr)
        return frame;
    const auto length = file->getLengthInSamples();
    return (frame == -1 || frame > length) ? length - 1 : frame;
}

const std::vector<juce::Identifier>& constructionOrderBeforeControllers()
{
    // loVel stands for hiVel too, because the reader handles the pair in one go.
    static const std::vector<juce::Identifier> names{ VQIds::enabled,   VQIds::start,       VQIds::seqMode,
                                                      VQIds::seqLength, VQIds::seqPosition, VQIds::volume,
                                                      VQIds::rootNote,  VQIds::loVel };
    return names;
}

const std::vector<juce::Identifier>& constructionOrderAfterControllers()
{
    static const std::vector<juce::Identifier> names = []
    {
        std::vector<juce::Identifier> list{ VQIds::tuning,         VQIds::pan,
                                            VQIds::playbackMode,   VQIds::loNote,
                                            VQIds::hiNote,         VQIds::ampEnvEnabled,
                                            VQIds::attack,         VQIds::attackCurve,
                                            VQIds::decay,          VQIds::decayCurve,
                                            VQIds::sustain,        VQIds::release,
                                            VQIds::releaseCurve,   VQIds::pitchKeyTrack,
                                            VQIds::trigger,        VQIds::loopCrossfadeMode,
                                            VQIds::tags,           VQIds::legatoInterval,
                                            VQIds::silencedByTags, VQIds::silencingMode,
                                            VQIds::previousNote,   VQIds::previousNotes,
                                            VQIds::ampVelTrack,    VQIds::glideTime,
                                            VQIds::glideMode };
        // Builds output1Target, output1Volume and so on, counting from 1. The spelling must stay
        // in step with what routeOf accepts, or the reader would not recognise these names.
        for (int n = 1; n <= VQZoneSettings::numOutputs; ++n)
        {
            list.emplace_back ("output" + juce::String (n) + "Target");
            list.emplace_back ("output" + juce::String (n) + "Volume");
        }
        return list;
    }();
    return names;
}

SequenceMode sequenceMode (const juce::String& text)
{
    // Other spellings, "Round_Robin" among them, fall through to always.
    if (text == "round_robin")
        return SequenceMode::roundRobin;
    if (text == "true_random")
        return SequenceMode::trueRandom;
    if (text == "random")
        return SequenceMode::random;
    return SequenceMode::always;
}

TriggerMode triggerMode (const juce::String& text)
{
    // Lower-cased once for all the tests below; an unknown word means attack.
    const auto word = text.toLowerCase();
    if (word == "release")
        return TriggerMode::release;
    if (word == "cc")
        return TriggerMode::cc;
    if (word == "first")
        return TriggerMode::first;
    if (word == "legato")
        return TriggerMode::legato;
    return TriggerMode::attack;
}

CrossfadeMode crossfadeMode (const juce::String& text)
{
    return text.toLowerCase() == "linear" ? CrossfadeMode::linear : CrossfadeMode::equalPower;
}

SilencingMode silencingMode (const juce::String& text)
{
    return text.toLowerCase() == "normal" ? SilencingMode::normal : SilencingMode::fast;
}

GlideMode glideMode (const juce::String& text)
{
    // "Off" with a capital is not matched and ends up as legato.
    if (text == "off")
        return GlideMode::off;
    if (text == "always")
        return GlideMode::always;
    return GlideMode::legato;
}

namespace
{
    int routeOf (const juce::Identifier& name, const char* suffix)
    {
        const auto text = name.toString();
        // The exact length leaves room for one digit only: "output3Target" has 6 + 1 + 6
        // characters, while "output12Target" is one too long and gives 0. It also ensures that
        // text[6] exists.
        if (text.length() != 6 + 1 + (int) strlen (suffix) || ! text.startsWith ("output") || ! text.endsWith (suffix))
            return 0;
        const auto digit = text[6] - '0';
        // A character that is no digit lands outside 1..numOutputs, as does '0', and gives 0.
        return digit >= 1 && digit <= VQZoneSettings::numOutputs ? digit : 0;
    }

    int atolAfter (const juce::String& text, int prefixLength)
    {
        // strtol stops at the first character that is no digit, so "loCC64x" reads as 64. A number
        // too large for a long saturates and then fails the range test, as 200 or -5 does.
        const auto value = std::strtol (text.substring (prefixLength).toRawUTF8(), nullptr, 10);
        return value >= 0 && value < VQZoneSettings::numControllers ? (int) value : -1;
    }
} // namespace

int outputTargetRoute (const juce::Identifier& name)
{
    return routeOf (name, "Target");
}

int outputVolumeRoute (const juce::Identifier& name)
{
    return routeOf (name, "Volume");
}

ControllerName controllerFamily (const juce::Identifier& name)
{
    const auto text = name.toString();
    // The prefixes are case-sensitive. A matching prefix with a bad number still returns a
    // ControllerName, so callers must test controller and not rely on isTrigger.
    if (text.startsWith ("loCC") || text.startsWith ("hiCC"))
        return { atolAfter (text, 4), false };
    if (text.startsWith ("onLoCC") || text.startsWith ("onHiCC"))
        return { atolAfter (text, 6), true };
    return {};
}

std::vector<int> controllersNamedIn (const juce::ValueTree* const* elements, int numElements, bool triggers)
{
    std::vector<int> found;
    for (int e = 0; e < numElements; ++e)
    {
        if (elements[e] == nullptr)
            continue;
        for (int i = 0; i < elements[e]->getNumProperties(); ++i)
        {
            const auto family = controllerFamily (elements[e]->getPropertyName (i));
            // loCC7 and hiCC7 both name controller 7, as may several elements; the search keeps it
            // to one entry, so the caller reads each range once.
            if (family.controller >= 0 && family.isTrigger == triggers &&
                std::find (found.begin(), found.end(), family.controller) == found.end())
                found.push_back (family.controller);
        }
    }
    return found;
}
} // namespace VQZoneAttributes
