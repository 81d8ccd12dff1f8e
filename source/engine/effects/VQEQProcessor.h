#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"

// One EQ band on the first two channels: a peaking section (`peak` and `notch` effects; a gain
// factor of 0, the default, makes it a deep cut) or a true notch (type code 15). Frequency is held
// to 60 Hz .. half the sample rate minus 10 Hz, Q to 0.01 .. 18, the gain factor to 0 .. 10.
class VQEQProcessor final : public VQModulatableProcessorBase
{
public:
    static constexpr double minFrequency = 60.0;
    static constexpr double minQ = 0.01, maxQ = 18.0;
    static constexpr double maxGain = 10.0;
    // The peak design divides by the gain's square root: a factor of exactly 0 gives NaN
    // coefficients, so the design never sees less than -300 dB.
    static constexpr double minDesignGain = 1.0e-15;

    enum class Design
    {
        notch = 0,
        peak = 1
    };

    explicit VQEQProcessor (std::shared_ptr<VQEffectSetting> setting);
    ~VQEQProcessor() override;

    const juce::String getName() const override { return "EQ"; }
    void prepareToPlay (double sampleRate, int maxBlockSize) noexcept override;
    void reset() noexcept override;
    bool supportsMonoOutput() const noexcept override { return true; }
    bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept override;

    // Audio thread. Computes coefficients unless the five values equal the last ones; a sample rate
    // of 0 leaves the filters as they are.
    void setParameters (Design design, double sampleRate, double frequency, double q, double gain) noexcept;
    [[nodiscard]] int getNumCoefficientUpdates() const noexcept { return numCoefficientUpdates; }

protected:
    void updateFromSetting (const VQEffectSetting::Parameters& parameters) override;
    bool storeParameter (BindingParameter parameter, float value) noexcept override;
    void adoptSettings() noexcept override;
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override;
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override;

private:
    [[nodiscard]] double limitFrequency (double hz) const noexcept;

    std::atomic<int> settingDesign{ (int) Design::peak };
    std::atomic<double> settingFrequency{ 22040.0 };
    std::atomic<double> settingQ{ 0.7071067811865475 };
    std::atomic<double> settingGain{ 0.0 };
    std::atomic<float> maxFrequency{ 22040.0f };

    // Audio thread
    Design design = Design::peak;
    double frequency = 22040.0, q = 0.7071067811865475, gain = 0.0;
    double sampleRate = 0.0;
    int lastDesign = -1;
    double lastSampleRate = 0.0, lastFrequency = 22040.0, lastQ = 0.7071067811865475, lastGain = 0.0;
    int numCoefficientUpdates = 0;
    juce::IIRFilter leftFilter, rightFilter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQEQProcessor)
};
