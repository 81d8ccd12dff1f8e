#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

namespace stk
{
class PitShift;
}

// The pitch-shift effect's sound: STK's delay-line pitch shifter, shifter 0 on channel 0 and
// shifter 1 on every other channel, with a dry/wet mix. The shifter works in samples only (a 5000-
// sample sweep), so it needs no sample rate and is not touched by STK's process-wide one.
//
// Construction allocates; every other call belongs to the audio thread and allocates nothing.
class VQStkPitchShifter
{
public:
    VQStkPitchShifter();
    ~VQStkPitchShifter();

    void reset() noexcept;

    // Both reach the shifters at the next process call.
    void setSemitones (float newSemitones) noexcept { semitones = newSemitones; }
    void setMix (float newMix) noexcept { mix = newMix; }

    // Samples start .. start + count - 1 of the first numChannels channels (at most the buffer's).
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int start, int count) noexcept;

private:
    std::unique_ptr<stk::PitShift> shifters[2];
    float semitones = 0.0f, mix = 0.0f;
    std::optional<float> appliedSemitones;
};
