#pragma once
#include "engine/zones/VQZoneSettings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class VQWaveCacheFile;

// The vocabulary of zone attributes that is not a plain number: the word codes, the output route
// names, the controller-range families recognised by name prefix, and the order in which a new zone
// reads its attributes. Stateless; the word rules are part of the preset format (some words are
// compared exactly, some after lower-casing), so stored presets depend on them.
namespace VQZoneAttributes
{
// Value rules shared by the attribute reader and the zone's setters.
[[nodiscard]] float clampPan (float pan) noexcept;           // -1..1
[[nodiscard]] int clampSeqLength (int length) noexcept;      // 0..99
[[nodiscard]] float clampGlideTime (float seconds) noexcept; // 0..10 s
// -1 or a frame past the file's length is the file's last frame; without a file, as given.
[[nodiscard]] int resolveEnd (int frame, const VQWaveCacheFile* file) noexcept;

// Read before the controller ranges are built, then after; the file-dependent attributes (end and
// loop) and `path` are not in either list.
[[nodiscard]] const std::vector<juce::Identifier>& constructionOrderBeforeControllers();
[[nodiscard]] const std::vector<juce::Identifier>& constructionOrderAfterControllers();

[[nodiscard]] SequenceMode sequenceMode (const juce::String& text);   // exact letter case
[[nodiscard]] TriggerMode triggerMode (const juce::String& text);     // any letter case
[[nodiscard]] CrossfadeMode crossfadeMode (const juce::String& text); // any letter case
[[nodiscard]] SilencingMode silencingMode (const juce::String& text); // any letter case
[[nodiscard]] GlideMode glideMode (const juce::String& text);         // exact letter case

// The route 1..8 that `output<n>Target` / `output<n>Volume` names, 0 for any other name.
[[nodiscard]] int outputTargetRoute (const juce::Identifier& name);
[[nodiscard]] int outputVolumeRoute (const juce::Identifier& name);

// A name of the loCC/hiCC (ranges) or onLoCC/onHiCC (triggers) families. The number is what the
// C library's atol reads after the prefix ("loCC07" is 7, "loCC" alone 0); controller is -1 for
// another name or a number outside 0..127.
struct ControllerName
{
    int controller = -1;
    bool isTrigger = false;
};
[[nodiscard]] ControllerName controllerFamily (const juce::Identifier& name);

// The controller numbers that attribute names of one family mention in the given elements, each
// once, in the order first met.
[[nodiscard]] std::vector<int> controllersNamedIn (const juce::ValueTree* const* elements, int numElements,
                                                   bool triggers);
} // namespace VQZoneAttributes
