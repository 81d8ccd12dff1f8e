#pragma once
#include "engine/zones/VQZoneSettings.h"

#include <juce_data_structures/juce_data_structures.h>

class VQInstrument;
class VQWaveCacheFile;

// Reads a zone's attributes into its settings: the inheritance rule (the `sample` element, then its
// `group`, then the `groups` element, then the default), the conversion and clamps of each
// attribute, the controller-range families and the loop points held inside the file and each
// other. Message thread, since it reads the preset tree. It changes nothing but the settings it is
// given, apart from the `tag` elements a new tag name creates and the instrument's note flags.
class VQZoneAttributeReader
{
public:
    // The elements are the zone's own members; the reader follows them. group may be null.
    VQZoneAttributeReader (const juce::ValueTree& sampleElement, const juce::ValueTree* groupElement,
                           const juce::ValueTree& groupsElement, VQInstrument& instrument);

    // A zone without a group object inherits nothing.
    void setHasGroup (bool hasGroup) noexcept { groupPresent = hasGroup; }

    // The sample's value, else (inheriting) the group's, else the `groups` element's, else the
    // default. A present attribute wins even when it is empty or no number.
    [[nodiscard]] juce::var get (const juce::Identifier& name, const juce::var& defaultValue, bool inherit) const;
    // The comma-separated tokens of `groups`, then the group, then the sample, accumulated.
    [[nodiscard]] juce::StringArray getList (const juce::Identifier& name, bool inherit) const;

    // Reads one attribute (with its partner for the lo/hi pairs) into settings. False for a name
    // that is no zone attribute. `path` is the zone's own business and not read here.
    bool read (const juce::Identifier& name, bool inherit, const VQWaveCacheFile* file, VQZoneSettings& settings) const;

    // Both controller tables from the attributes present in the three elements.
    void readControllerRanges (VQZoneSettings& settings) const;

    // The end and loop attributes once the file is open, and again after one of them changed: each
    // is clamped against those read before it, so the ones after a change are read again too.
    void readAfterFileOpened (const VQWaveCacheFile* file, VQZoneSettings& settings) const;
    void readLoopFrom (const juce::Identifier& changed, const VQWaveCacheFile* file, VQZoneSettings& settings) const;

private:
    void readLoopAttribute (const juce::Identifier& name, const VQWaveCacheFile* file, VQZoneSettings& s) const;
    static void endlessLoopRunsToTheEnd (const VQWaveCacheFile* file, VQZoneSettings& s);
    void readKeyRange (VQZoneSettings& s) const;
    void readVelocityRange (VQZoneSettings& s) const;
    void readControllerRange (int controller, VQZoneSettings& s) const;
    void readTriggerRange (int controller, VQZoneSettings& s) const;
    [[nodiscard]] std::vector<int> readTagList (const juce::Identifier& name) const;
    [[nodiscard]] std::bitset<VQZoneSettings::numNotes> readPreviousNotes() const;

    const juce::ValueTree& sample;
    const juce::ValueTree* group;
    const juce::ValueTree& groups;
    VQInstrument& instrument;
    bool groupPresent = true;

    JUCE_DECLARE_NON_COPYABLE (VQZoneAttributeReader)
};
