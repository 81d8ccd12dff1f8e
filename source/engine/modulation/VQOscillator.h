#pragma once
#include <cmath>

// Base of the LFO oscillators. Each LFO modulator owns one and calls it on the audio thread: the
// frequency whenever it or the sample rate changes, reset on restart, then a sample per output
// sample or a skip to advance without output. The base does nothing and outputs silence.
class VQOscillator
{
public:
    virtual ~VQOscillator() = default;

    virtual void setFrequency (float /*frequency*/, float /*sampleRate*/) noexcept {}
    virtual void reset() noexcept {}
    virtual float getNextSample() noexcept { return 0.0f; }
    virtual void skip (unsigned int /*numSamples*/) noexcept {}

protected:
    VQOscillator() = default;

    // Reads the table at phase (in table samples, 0 <= phase < tableLength, guard sample at
    // tableLength) and moves the phase on, wrapping it in both directions. A frequency at or above
    // the sample rate, a negative one, or a huge one must never read outside the table.
    static float readAndAdvance (const float* table, int tableLength, float& phase, float increment) noexcept
    {
        const auto k = (int) phase;
        const auto y = table[k] + (table[k + 1] - table[k]) * (phase - (float) k);

        const auto length = (float) tableLength;
        phase += increment;
        if (phase >= length)
            phase -= length;
        else if (phase < 0.0f)
            phase += length;
        if (! (phase >= 0.0f && phase < length)) // more than a period per sample, or rounding onto the end
            phase = wrapPhase (phase, tableLength);
        return y;
    }

    // Any phase (in table samples) into [0, tableLength).
    [[nodiscard]] static float wrapPhase (double phase, int tableLength) noexcept
    {
        if (! std::isfinite (phase))
            return 0.0f;
        auto wrapped = std::fmod (phase, (double) tableLength);
        if (wrapped < 0.0)
            wrapped += (double) tableLength;
        const auto result = (float) wrapped;
        return result < (float) tableLength ? result : 0.0f; // a tiny negative rounds up onto the end
    }

    // Table samples per output sample; 0 instead of a non-finite value (a sample rate of 0, say),
    // which would otherwise turn the phase into NaN for good.
    [[nodiscard]] static float incrementFor (int tableLength, float frequency, float sampleRate) noexcept
    {
        const auto increment = (float) tableLength / sampleRate * frequency;
        return std::isfinite (increment) ? increment : 0.0f;
    }
};
