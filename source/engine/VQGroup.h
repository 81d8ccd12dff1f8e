#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class VQEffectSetting;
class VQInstrument;

// The engine's mirror of one `group` element: the group-level values players read while they
// render (volume, pan, tuning, tags), the effect settings of its `effects` children, and its
// position among the preset's groups, which bindings and effect chains address it by.
// Built and updated on the message thread (tree callbacks); the audio thread reads the scalar
// values without a lock, hence the atomics. The tag list and the effect settings are
// message-thread state.
class VQGroup : private juce::ValueTree::Listener
{
public:
    static constexpr int maxTags = 128;

    VQGroup (VQInstrument& instrument, juce::ValueTree groupElement, int groupIndex);
    ~VQGroup() override;

    // Re-reads one of `volume`, `modVolume`, `groupPan`, `groupTuning` and `tags`; other names are
    // ignored.
    void applyProperty (const juce::Identifier& name);

    // Clamped to -36..36 semitones and -1..1.
    void setTuning (float semitones);
    void setPan (float newPan);
    // The instrument renumbers its groups when `group` elements come and go.
    void setIndex (int newIndex) noexcept { index.store (newIndex, std::memory_order_relaxed); }

    // Any thread
    [[nodiscard]] int getIndex() const noexcept { return index.load (std::memory_order_relaxed); }
    [[nodiscard]] float getVolume() const noexcept { return volume.load (std::memory_order_relaxed); }
    [[nodiscard]] float getModVolume() const noexcept { return modVolume.load (std::memory_order_relaxed); }
    [[nodiscard]] float getPan() const noexcept { return pan.load (std::memory_order_relaxed); }
    [[nodiscard]] float getTuning() const noexcept { return tuning.load (std::memory_order_relaxed); }

    // Message thread
    [[nodiscard]] int getNumTags() const noexcept { return numTags; }
    [[nodiscard]] const std::array<int, maxTags>& getTagIndices() const noexcept { return tagIndices; }
    [[nodiscard]] bool hasTag (int tagIndex) const noexcept;
    [[nodiscard]] const std::vector<std::shared_ptr<VQEffectSetting>>& getEffectSettings() const noexcept
    {
        return effectSettings;
    }
    [[nodiscard]] const juce::ValueTree& getTree() const noexcept { return tree; }
    [[nodiscard]] const juce::ValueTree& getEffectsTree() const noexcept { return effectsTree; }

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void readTags();
    void addEffectSettings (const juce::ValueTree& effectsElement);

    VQInstrument& instrument;
    std::atomic<int> index;
    juce::ValueTree tree;
    juce::ValueTree effectsTree;
    std::atomic<float> volume { 1.0f };
    std::atomic<float> modVolume { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<float> tuning { 0.0f };
    std::array<int, maxTags> tagIndices {};
    int numTags = 0;
    std::vector<std::shared_ptr<VQEffectSetting>> effectSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQGroup)
};
