#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// The chorus effect's sound: two STK chorus units, unit 0 rendering channel 0 from its first delay
// line and unit 1 channel 1 from its second, around a 20 ms base delay.
//
// STK keeps one sample rate for the whole process and retunes every oscillator when it changes, so
// two instances at different rates (two plug-ins in one host) would retune each other. This class
// never sets STK's rate: its units ignore changes of it and take their oscillator steps from the rate
// this instance was prepared for.
//
// Construction and prepare run off the audio thread (a new rate rebuilds the units, which allocates);
// every other call belongs to the audio thread and allocates nothing.
class VQStkChorus
{
public:
    static constexpr double baseDelaySeconds = 0.02;

    VQStkChorus();
    ~VQStkChorus();

    // A rate already prepared keeps the units and what their delay lines hold.
    void prepare (double sampleRate);
    void reset() noexcept;

    void setMix (float newMix) noexcept;
    void setModDepth (float newDepth) noexcept;
    void setModRate (float hz) noexcept;

    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }

    // Samples start .. start + count - 1 of the first two channels, in place.
    void process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

private:
    class Unit;
    std::vector<std::unique_ptr<Unit>> units;
    double sampleRate = 0.0;
    float mix = 0.5f, modDepth = 0.2f, modRate = 0.2f;
};
