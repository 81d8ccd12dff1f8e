#pragma once
#include "instrument/CurveTable.h"

#include <algorithm>
#include <cmath>

enum class EnvelopeStage : int
{
    idle = 0,
    attack = 1,
    decay = 2,
    sustain = 3,
    release = 4
};

// Attack-decay-sustain-release envelope advanced one sample at a time, each segment bent between a
// concave shape, a line and a convex shape by a curve amount of -100 .. 100. Owned by one user
// (a wave player's amplitude envelope or an envelope modulator) and run on its audio thread;
// nothing allocates after construction.
//
// Set the public settings, call updateTimes(), then per note: noteOn(), getNextSample() per sample
// (or skip() between the samples whose level is needed), noteOff(), and samples until idle.
class EnvelopeGenerator
{
public:
    // Counter value of a stage with no timed end (sustain, idle).
    static constexpr int untimedCounter = 0xFFFF;

    EnvelopeGenerator();

    // Recomputes the three sample counts from the times and sampleRate, clamps sustainLevel to
    // 0 .. 1 and makes the curve settings the ones the segments use.
    void updateTimes() noexcept;
    void setDecayMs (float ms) noexcept;
    void setReleaseMs (float ms) noexcept;

    // Audio thread
    void noteOn() noexcept;
    void noteOff() noexcept; // release from the current level; straight to idle without a release time
    float getNextSample() noexcept;
    void skip (int numSamples) noexcept; // advances counters and stages only; no level, no thresholds
    [[nodiscard]] float getCurvedValue (float curve, float t) const noexcept;
    void goToNextStage() noexcept;

    [[nodiscard]] EnvelopeStage getStage() const noexcept { return stage; }
    [[nodiscard]] float getValue() const noexcept { return value; }

    // Settings. Times in seconds; the sample counts are never 0 (a positive time shorter than one
    // sample lasts one sample, while a time of 0 or less skips its segment).
    float attackTime = 0.0105f;
    float decayTime = 0.035f;
    float sustainLevel = 0.5f;
    float releaseTime = 0.3f;
    float attackCurve = -100.0f;
    float decayCurve = 100.0f;
    float releaseCurve = 100.0f;
    int attackSamples = 1;
    int decaySamples = 1;
    int releaseSamples = 1;
    double sampleRate = 44100.0;

private:
    [[nodiscard]] static bool isTimed (EnvelopeStage s) noexcept
    {
        return s == EnvelopeStage::attack || s == EnvelopeStage::decay || s == EnvelopeStage::release;
    }

    [[nodiscard]] int msToSamples (float ms) const noexcept;

    EnvelopeStage stage = EnvelopeStage::idle;
    int counter = untimedCounter; // samples left in a timed stage
    float value = 0.0f;
    CurveTable concave{ 1.6f, CurveTable::Kind::mirrored };
    CurveTable linear{ 1.0f, CurveTable::Kind::direct };
    CurveTable convex{ 1.6f, CurveTable::Kind::direct };
    float activeAttackCurve = -100.0f;
    float activeDecayCurve = 100.0f;
    float activeReleaseCurve = 100.0f;
    float peakLevel = 1.0f;
    float releaseStartLevel = 0.0f;
};

// Defined here so a voice's per-sample loop can inline them.

inline float EnvelopeGenerator::getCurvedValue (float curve, float t) const noexcept
{
    if (t >= 1.0f)
        return 1.0f;
    // At amount 0 the blend is exactly the linear segment, so no special case is needed.
    curve = std::clamp (curve, -100.0f, 100.0f);
    const auto amount = std::abs (curve) / 100.0f;
    const auto& shaped = curve > 0.0f ? convex : concave;
    return amount * shaped.getValue (t) + (1.0f - amount) * linear.getValue (t);
}

inline float EnvelopeGenerator::getNextSample() noexcept
{
    const int n = counter;
    switch (stage)
    {
        case EnvelopeStage::idle:
            return 0.0f;

        case EnvelopeStage::attack:
        {
            // Unsigned, so a counter left above a freshly shortened attack ends it at full level.
            const auto level =
                (unsigned) n > (unsigned) attackSamples
                    ? 1.0f
                    : getCurvedValue (activeAttackCurve, (float) (attackSamples - n) / (float) attackSamples) *
                          peakLevel;
            value = level;
            if (level >= 1.0f || n == 0)
            {
                value = 1.0f;
                goToNextStage();
            }
            break;
        }

        case EnvelopeStage::decay:
        {
            const auto level =
                getCurvedValue (activeDecayCurve, (float) n / (float) decaySamples) * (peakLevel - sustainLevel) +
                sustainLevel;
            value = level;
            if (sustainLevel >= level || n == 0)
            {
                value = sustainLevel;
                goToNextStage();
            }
            break;
        }

        case EnvelopeStage::sustain:
            value = sustainLevel;
            break;

        case EnvelopeStage::release:
        {
            const auto level =
                getCurvedValue (activeReleaseCurve, (float) n / (float) releaseSamples) * releaseStartLevel;
            value = level;
            if (level <= 0.001f || n == 0) // inaudible: end now rather than crawl to the counter's end
            {
                value = 0.0f;
                goToNextStage();
            }
            break;
        }
    }

    // Also right after a transition, so a new stage's first sample sees its length minus one.
    // Untimed stages keep their marker: a note held for hours must not run the counter over.
    if (isTimed (stage))
        --counter;
    if (value > 1.0f)
        value = 1.0f;
    return value;
}

inline void EnvelopeGenerator::skip (int numSamples) noexcept
{
    // Equivalent to stepping sample by sample (transition when a timed stage's counter is 0, then
    // count down), but costs one pass per stage crossed rather than one per sample.
    while (numSamples > 0 && isTimed (stage))
    {
        if (counter <= 0)
        {
            goToNextStage();
            if (! isTimed (stage))
                return;
        }
        const auto steps = std::min (numSamples, counter);
        counter -= steps;
        numSamples -= steps;
    }
}
