#pragma once
#include "instrument/VQOutputTarget.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class VQEffectSetting;
class VQSamplePathResolver;

// The live form of one `bus` element: an internal bus's volume, its eight output routes and its
// effects. Routes never lead into a bus, so a bus cannot feed itself.
// Built and updated on the message thread; the engine reads the volume and routes every block on
// the audio thread, hence the atomics. The effect list is built once, at construction.
class VQAudioBusSetting final : private juce::ValueTree::Listener
{
public:
    static constexpr int numRoutes = 8;

    // One route: where the bus's signal goes and how loud (linear gain).
    struct OutputRoute
    {
        std::atomic<OutputTarget> target{ VQOutputTarget::none };
        std::atomic<float> volume{ 1.0f };
    };

    // The bus's `effects` child is created when missing, outside the undo history: it is part of
    // completing a loaded preset, and undoing it would detach the effects this setting reads.
    VQAudioBusSetting (const VQSamplePathResolver& pathResolver, juce::ValueTree element);
    ~VQAudioBusSetting() override;

    // Sets the member an attribute names; an absent attribute (a void value) reads as 0.
    void applyProperty (const juce::Identifier& name, const juce::var& value);

    // Any thread
    [[nodiscard]] float getBusVolume() const noexcept { return busVolume.load (std::memory_order_relaxed); }
    // route counts from 0.
    [[nodiscard]] OutputTarget getRouteTarget (int route) const noexcept;
    [[nodiscard]] float getRouteVolume (int route) const noexcept;
    // A binding fired by MIDI sets a volume (linear gain) before its tree write arrives; the write
    // then reads the same value back.
    void setBusVolumeNow (float gain) noexcept { busVolume.store (gain, std::memory_order_relaxed); }
    void setRouteVolumeNow (int route, float gain) noexcept;

    // Message thread
    [[nodiscard]] const std::vector<std::shared_ptr<VQEffectSetting>>& getEffectSettings() const noexcept
    {
        return busEffectSettings;
    }
    [[nodiscard]] const juce::ValueTree& getTree() const noexcept { return busElement; }
    [[nodiscard]] const juce::ValueTree& getEffectsTree() const noexcept { return effectsElement; }

private:
    // Applies every attribute in the element's order, then builds the effect settings.
    void readAllProperties();
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void loadEffects();

    const VQSamplePathResolver& paths;
    juce::ValueTree busElement;
    juce::ValueTree effectsElement;
    std::atomic<float> busVolume{ 1.0f };
    std::array<OutputRoute, numRoutes> routes;
    std::vector<std::shared_ptr<VQEffectSetting>> busEffectSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQAudioBusSetting)
};
