#pragma once
#include "engine/effects/VQDelayUnit.h"
#include "engine/effects/VQModulatableProcessorBase.h"
#include "instrument/VQTempoManager.h"

// The `delay` effect: a stereo feedback delay whose time is given in seconds or, in musical_time
// format, as a tempo-sync division index that follows the host tempo.
//
// Threads as the base describes; tempoChanged may come from any thread (normally the audio thread at
// the top of a block) and only stores the tempo, which the audio thread picks up at its next range.
class VQDelayProcessor final : public VQModulatableProcessorBase, private VQTempoManager::Listener
{
public:
    VQDelayProcessor (VQTempoManager& tempoManager, std::shared_ptr<VQEffectSetting> effectSetting);
    ~VQDelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return false; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

    // The delay time in seconds: the setting's time, or its division at the tempo in musical_time.
    [[nodiscard]] static float delaySeconds (bool isMusicalTime, float settingDelayTime, float bpm) noexcept;

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    void tempoChanged (float bpm, float samplesPerBeat) override;
    void adoptDelayTime() noexcept;

    VQTempoManager& tempo;
    VQDelayUnit unit; // audio thread after construction, except prepare
    // The setting's values (wet and feedback limited to 0 .. 1) and the tempo, from any thread.
    std::atomic<bool> musicalTime{ false };
    std::atomic<float> wetLevel{ 0.5f }, settingDelayTime{ 0.5f }, settingStereoOffset{ -0.02f },
        settingFeedback{ 0.5f }, bpm{ VQTempoManager::defaultBpm };
    float adoptedBpm = 0.0f; // audio thread
};
