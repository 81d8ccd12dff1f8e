/*
 * Turns envelope times into sample counts and switches between stages. noteOn and noteOff enter a
 * stage and load its counter, getNextSample and skip run that counter down, and goToNextStage
 * picks what follows. The times decide whether a segment is played, the counts only how long, so
 * updateTimes must run after a time or the sample rate is changed directly.
 */
#include "instrument/EnvelopeGenerator.h"

#include <cmath>
#include <limits>

EnvelopeGenerator::EnvelopeGenerator()
{
    updateTimes();
}

int EnvelopeGenerator::msToSamples (float ms) const noexcept
{
    // For example, 10.5 ms at 44100 Hz gives 463.05, cut to 463. getNextSample divides by the
    // result, hence the minimum of 1.
    const double samples = (double) std::max (0.0f, ms) * (sampleRate / 1000.0);
    if (! (samples >= 1.0)) // also a NaN time or a sample rate not set
        return 1;
    // Keep absurd times countable; the stage still ends, just after a very long time.
    if (samples >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int) samples;
}

void EnvelopeGenerator::updateTimes() noexcept
{
    const auto update = [this] (float& seconds, int& samples)
    {
        const float ms = seconds * 1000.0f;
        seconds = ms / 1000.0f;
        samples = msToSamples (ms);
    };
    update (attackTime, attackSamples);
    update (decayTime, decaySamples);
    update (releaseTime, releaseSamples);

    sustainLevel = std::clamp (sustainLevel, 0.0f, 1.0f);
    // getNextSample reads only these copies, so a changed curve setting has no effect until the
    // next call here.
    activeAttackCurve = attackCurve;
    activeDecayCurve = decayCurve;
    activeReleaseCurve = releaseCurve;
}

// Leaves a running decay's counter alone; only the length it is measured against changes.
void EnvelopeGenerator::setDecayMs (float ms) noexcept
{
    decayTime = ms / 1000.0f;
    decaySamples = msToSamples (ms);
}

void EnvelopeGenerator::setReleaseMs (float ms) noexcept
{
    releaseTime = ms / 1000.0f;
    releaseSamples = msToSamples (ms);
}

void EnvelopeGenerator::noteOn() noexcept
{
    peakLevel = 1.0f;
    if (attackTime > 0.0f)
    {
        // Restart from silence even when a release is still sounding.
        stage = EnvelopeStage::attack;
        counter = attackSamples;
        value = 0.0f;
    }
    else if (decayTime > 0.0f)
    {
        stage = EnvelopeStage::decay;
        counter = decaySamples;
        value = 1.0f;
    }
    else
    {
        stage = EnvelopeStage::sustain;
        counter = untimedCounter;
        value = sustainLevel;
    }
}

void EnvelopeGenerator::noteOff() noexcept
{
    if (stage == EnvelopeStage::idle)
        return;
    if (releaseTime > 0.0f)
    {
        stage = EnvelopeStage::release;
        counter = releaseSamples;
        // The release curve starts at 1 and is scaled by this, so the fade begins at the present
        // level. A second noteOff during a release restarts it from there at full length.
        releaseStartLevel = value;
    }
    else
    {
        stage = EnvelopeStage::idle;
        counter = untimedCounter;
        value = 0.0f;
    }
}

void EnvelopeGenerator::goToNextStage() noexcept
{
    switch (stage)
    {
        case EnvelopeStage::attack:
            if (decayTime > 0.0f)
            {
                stage = EnvelopeStage::decay;
                counter = decaySamples;
            }
            else
            {
                stage = EnvelopeStage::sustain;
                counter = untimedCounter;
            }
            break;

        case EnvelopeStage::decay:
            stage = EnvelopeStage::sustain;
            counter = untimedCounter;
            break;

        case EnvelopeStage::release:
            stage = EnvelopeStage::idle;
            counter = untimedCounter;
            // skip gets here without computing a level, so the old one is cleared.
            value = 0.0f;
            break;

        case EnvelopeStage::idle:
        case EnvelopeStage::sustain:
            break; // only noteOn and noteOff leave these
    }
}
