#pragma once
#include "foundation/VQSharedSnapshot.h"
#include "instrument/VQGroupFactory.h"
#include "instrument/VQGroupTargets.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class VQEffectSetting;
class VQInstrument;
class VQSamplerSound;
class VQWaveCacheFile;
class VQZoneContext;

// The engine's mirror of one `group` element: the group-level values players read while they
// render (volume, pan, tuning, tags), the zones of its `sample` children, the effect settings of
// its `effects` children, and its position among the preset's groups, which bindings and effect
// chains address it by. Zones are made only with a zone context; without one (a model on its own)
// the group keeps its values and no zones.
// Built and updated on the message thread (tree callbacks); the audio thread reads the scalar
// values without a lock, hence the atomics, and the tags through a published copy. The zone list
// and the effect settings are message-thread state.
class VQGroup final : public VQGroupObject, private juce::ValueTree::Listener
{
public:
    static constexpr int maxTags = 128;

    struct Tags
    {
        std::array<int, maxTags> indices{};
        int count = 0;
    };

    VQGroup (VQInstrument& instrument, juce::ValueTree groupElement, int groupIndex,
             VQZoneContext* zoneContext = nullptr);
    ~VQGroup() override;

    // Re-reads one of `volume`, `modVolume`, `groupPan`, `groupTuning` and `tags`; other names are
    // ignored.
    void applyProperty (const juce::Identifier& name);

    // Clamped to -36..36 semitones and -1..1.
    void setTuning (float semitones);
    void setPan (float newPan);
    void setIndex (int newIndex) noexcept override { index.store (newIndex, std::memory_order_relaxed); }

    // Any thread
    [[nodiscard]] int getIndex() const noexcept { return index.load (std::memory_order_relaxed); }
    [[nodiscard]] float getVolume() const noexcept { return volume.load (std::memory_order_relaxed); }
    [[nodiscard]] float getModVolume() const noexcept { return live->modVolume.load (std::memory_order_relaxed); }
    [[nodiscard]] float getPan() const noexcept { return live->pan.load (std::memory_order_relaxed); }
    [[nodiscard]] float getTuning() const noexcept { return live->tuning.load (std::memory_order_relaxed); }

    // Any thread: the tag indices as last read, for a short scope.
    [[nodiscard]] VQSharedSnapshot<Tags>::Reader getTags() const noexcept { return publishedTags.read(); }

    // Message thread
    [[nodiscard]] const juce::ReferenceCountedArray<VQSamplerSound>& getZones() const noexcept { return zones; }
    // The zone made from that `sample` element, or nullptr.
    [[nodiscard]] VQSamplerSound* findZone (const juce::ValueTree& sampleElement) const;
    [[nodiscard]] bool usesFile (const VQWaveCacheFile& file) const;

    [[nodiscard]] int getNumTags() const noexcept { return numTags; }
    [[nodiscard]] const std::array<int, maxTags>& getTagIndices() const noexcept { return tagIndices; }
    [[nodiscard]] bool hasTag (int tagIndex) const noexcept override;
    [[nodiscard]] const std::vector<std::shared_ptr<VQEffectSetting>>& getEffectSettings() const noexcept
    {
        return effectSettings;
    }
    [[nodiscard]] const juce::ValueTree& getTree() const noexcept override { return tree; }
    // Shared with the instrument's published group list, through which MIDI-fired bindings move them.
    [[nodiscard]] const std::shared_ptr<VQGroupLiveValues>& getLiveValues() const noexcept override { return live; }
    [[nodiscard]] const juce::ValueTree& getEffectsTree() const noexcept { return effectsTree; }

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void readTags();
    void addEffectSettings (const juce::ValueTree& effectsElement);
    juce::ReferenceCountedObjectPtr<VQSamplerSound> makeZone (const juce::ValueTree& sampleElement);
    void removeZone (VQSamplerSound& zone);

    VQInstrument& instrument;
    std::atomic<int> index;
    juce::ValueTree tree;
    juce::ValueTree effectsTree;
    std::atomic<float> volume{ 1.0f };
    std::shared_ptr<VQGroupLiveValues> live = std::make_shared<VQGroupLiveValues>();
    std::array<int, maxTags> tagIndices{};
    int numTags = 0;
    std::vector<std::shared_ptr<VQEffectSetting>> effectSettings;
    VQSharedSnapshot<Tags> publishedTags;
    VQZoneContext* zoneContext;
    juce::ReferenceCountedArray<VQSamplerSound> zones;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQGroup)
};
