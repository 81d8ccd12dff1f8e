/*
 * Renders each channel through its own STK chorus. Mix, depth and rate are also kept beside the
 * units, because a new sample rate throws the units away and the fresh ones need those values
 * again; the setters therefore write both the stored copy and the live units. The constructor
 * prepares at 44100 Hz, so there are units to set and play from the start.
 */
#include "engine/effects/VQStkChorus.h"

#include <stk/Chorus.h>

// An STK chorus whose oscillators step at this unit's own rate, whatever STK's process-wide rate is.
class VQStkChorus::Unit final : public stk::Chorus
{
public:
    // STK takes the base delay in samples: 0.02 s at 44100 Hz is 882.
    Unit (double sampleRateToUse)
        : stk::Chorus (baseDelaySeconds * sampleRateToUse)
        , rate (sampleRateToUse)
    {
        for (auto& oscillator : mods_)
            oscillator.ignoreSampleRateChange();
    }

    void setModFrequencyAtOwnRate (double hz) noexcept
    {
        // What stk::SineWave::setFrequency computes, with this unit's rate; the second oscillator runs
        // 1.1111 times as fast, as stk::Chorus::setModFrequency sets it.
        mods_[0].setRate ((double) TABLE_SIZE * hz / rate);
        mods_[1].setRate ((double) TABLE_SIZE * hz * 1.1111 / rate);
    }

private:
    const double rate;
};

VQStkChorus::VQStkChorus()
{
    prepare (44100.0);
}

// Defined here because Unit, which the vector's pointers delete, is an incomplete type in the
// header.
VQStkChorus::~VQStkChorus() = default;

void VQStkChorus::prepare (double newSampleRate)
{
    // A rate of zero or less leaves the present units in use. sampleRate starts at 0, so the
    // constructor's call gets past this test.
    if (juce::exactlyEqual (newSampleRate, sampleRate) || newSampleRate <= 0.0)
        return;
    units.clear();
    for (int i = 0; i < 2; ++i)
    {
        auto unit = std::make_unique<Unit> (newSampleRate);
        unit->setModDepth (modDepth);
        unit->setModFrequencyAtOwnRate (modRate);
        unit->setEffectMix (mix);
        units.push_back (std::move (unit));
    }
    sampleRate = newSampleRate;
}

void VQStkChorus::reset() noexcept
{
    for (auto& unit : units)
        unit->clear();
}

void VQStkChorus::setMix (float newMix) noexcept
{
    mix = newMix;
    for (auto& unit : units)
        unit->setEffectMix (newMix);
}

void VQStkChorus::setModDepth (float newDepth) noexcept
{
    modDepth = newDepth;
    for (auto& unit : units)
        unit->setModDepth (newDepth);
}

void VQStkChorus::setModRate (float hz) noexcept
{
    modRate = hz;
    for (auto& unit : units)
        unit->setModFrequencyAtOwnRate (hz);
}

void VQStkChorus::process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const auto numChannels = juce::jmin ((int) units.size(), buffer.getNumChannels());
    for (int c = 0; c < numChannels; ++c)
    {
        auto& unit = *units[(size_t) c];
        auto* samples = buffer.getWritePointer (c, start);
        // Each tick advances both delay lines of the unit; c picks the line whose output comes
        // back.
        for (int i = 0; i < count; ++i)
            samples[i] = (float) unit.tick (samples[i], (unsigned int) c);
    }
}
