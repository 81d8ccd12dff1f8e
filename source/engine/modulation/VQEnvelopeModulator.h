#pragma once
#include "engine/modulation/VQModulator.h"
#include "instrument/EnvelopeGenerator.h"

// An attack-decay-sustain-release envelope as a modulation source, output 0..1 times `modAmount`.
// A voice's envelope starts with its note and releases at its note-off; a global one stays idle.
//
// The message thread writes the times, levels and curves to atomics; the audio thread copies them
// into its generator at applySettings(), so the generator is only ever touched by the audio thread.
class VQEnvelopeModulator final : public VQModulator
{
public:
    VQEnvelopeModulator (VQInstrument& instrument, juce::ValueTree element);

    // Message thread
    void prepare (double sampleRate) override;

    // Audio thread
    void applySettings() noexcept override;
    void start() noexcept override { generator.noteOn(); }
    void release() noexcept override { generator.noteOff(); }
    void reset() noexcept override;
    float advance() noexcept override;
    float getOutput() const noexcept override { return modAmount.load (std::memory_order_relaxed) * value; }
    void skip (int numSamples) noexcept override { generator.skip (numSamples); }
    void setSettingNow (BindingParameter parameter, float value) noexcept override;
    [[nodiscard]] const EnvelopeGenerator& getGenerator() const noexcept { return generator; }

private:
    void readProperty (const juce::Identifier& property) override;
    [[nodiscard]] std::vector<juce::Identifier> getPropertyNames() const override;
    void changed() noexcept { settingsVersion.fetch_add (1, std::memory_order_release); }

    // Message thread -> audio thread
    std::atomic<float> attackSeconds{ 0.0f }, decaySeconds{ 0.0f }, releaseSeconds{ 0.5f };
    std::atomic<float> sustainLevel{ 1.0f };
    std::atomic<float> attackCurve{ -100.0f }, decayCurve{ 100.0f }, releaseCurve{ 100.0f };
    std::atomic<double> sampleRate{ 44100.0 };
    std::atomic<int> settingsVersion{ 1 };

    // Audio thread
    EnvelopeGenerator generator;
    int appliedVersion = 0;
    float value = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQEnvelopeModulator)
};
