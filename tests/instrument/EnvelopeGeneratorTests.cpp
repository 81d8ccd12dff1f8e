/*
 * Drives EnvelopeGenerator sample by sample and checks its values, its stages and the exact sample
 * at which a stage changes. A test sets times, levels and curves, calls updateTimes(), and then
 * mixes noteOn(), noteOff(), skip() and getNextSample(). render() records the value and stage of
 * every step, while samplesInStage() just counts until the stage changes. Many expected lengths
 * are a segment's sample count plus one, because attack and release put out both their first and
 * their last phase. The last test runs random settings and calls and checks only the output range.
 */
#include <gtest/gtest.h>

#include "instrument/EnvelopeGenerator.h"

#include <climits>
#include <limits>
#include <random>
#include <vector>

namespace
{
struct Step
{
    float value;
    EnvelopeStage stage; // after the sample
};

std::vector<Step> render (EnvelopeGenerator& env, int numSamples)
{
    std::vector<Step> steps;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = env.getNextSample();
        steps.push_back ({ v, env.getStage() });
    }
    return steps;
}

// Samples until the stage changes away from `stage`, counting the sample that changed it.
int samplesInStage (EnvelopeGenerator& env, EnvelopeStage stage, int limit = 1 << 22)
{
    // Counting starts at 1 because the sample that changes the stage belongs to the result. -1
    // means the stage outlasted the limit, which by default is 4194304 samples, about 95 seconds
    // at 44.1 kHz.
    for (int n = 1; n <= limit; ++n)
    {
        env.getNextSample();
        if (env.getStage() != stage)
            return n;
    }
    return -1;
}

EnvelopeGenerator makeEnvelope (float attack, float decay, float sustain, float release)
{
    EnvelopeGenerator env;
    env.attackTime = attack;
    env.decayTime = decay;
    env.sustainLevel = sustain;
    env.releaseTime = release;
    // Times are set in seconds, and the sample counts follow from them only here, so this call
    // comes after the fields are set.
    env.updateTimes();
    return env;
}
} // namespace

TEST (EnvelopeGenerator, defaultEnvelopeRunsItsSegmentsAtFortyFourKilohertz)
{
    EnvelopeGenerator env;
    EXPECT_EQ (env.attackSamples, 463);
    EXPECT_EQ (env.decaySamples, 1543);
    EXPECT_EQ (env.releaseSamples, 13230);
    EXPECT_EQ (env.getStage(), EnvelopeStage::idle);
    EXPECT_EQ (env.getNextSample(), 0.0f);

    env.noteOn();
    // An attack of 463 samples puts out 464 values, from phase 0/463 to 463/463. Index 462 is
    // therefore still in the attack and index 463 reaches 1.
    const auto attack = render (env, 464);
    EXPECT_EQ (attack.front().value, 0.0f) << "phase 0 at the first sample";
    EXPECT_EQ (attack[462].stage, EnvelopeStage::attack);
    EXPECT_EQ (attack.back().value, 1.0f) << "phase 1 at the last";
    EXPECT_EQ (attack.back().stage, EnvelopeStage::decay);
    // Curve -100: the attack is concave, a third of the way up after a tenth of its length.
    EXPECT_NEAR (attack[46].value, 0.355f, 0.01f);
    for (size_t i = 1; i < attack.size(); ++i)
        ASSERT_GT (attack[i].value, attack[i - 1].value) << i;

    // The decay has no extra sample: the attack's last value, 1, already serves as its phase 0, so
    // it starts at phase 1/1543 and ends after exactly 1543.
    const auto decay = render (env, 1543);
    EXPECT_GT (decay.front().value, 0.99f);
    EXPECT_EQ (decay[1541].stage, EnvelopeStage::decay);
    EXPECT_EQ (decay.back().stage, EnvelopeStage::sustain);
    EXPECT_EQ (decay.back().value, 0.5f);
    // Curve 100: most of the fall happens early.
    EXPECT_LT (decay[771].value, 0.57f);

    for (const auto& s : render (env, 10000))
        ASSERT_EQ (s.value, 0.5f);

    env.noteOff();
    EXPECT_EQ (env.getNextSample(), 0.5f) << "release starts from the sustain level";
    // The 1 stands for the sample already taken above. Only an upper bound of 13230 + 1 is
    // checked, as the release may end early once its level is low enough.
    const auto releaseLength = 1 + samplesInStage (env, EnvelopeStage::release);
    EXPECT_LE (releaseLength, 13231);
    EXPECT_EQ (env.getValue(), 0.0f);
    EXPECT_EQ (env.getNextSample(), 0.0f);
}

TEST (EnvelopeGenerator, curveAmountsBlendTheShapesAndClampBeyondAHundred)
{
    const EnvelopeGenerator env;
    const CurveTable concave{ 1.6f, CurveTable::Kind::mirrored };
    const CurveTable linear{ 1.0f, CurveTable::Kind::direct };
    const CurveTable convex{ 1.6f, CurveTable::Kind::direct };
    // Amounts between 0 and 100 mix the linear with the convex shape, so 50 is their mean;
    // negative amounts lean to the concave one. Beyond 100 either way the full shape is used.
    for (float t = 0.0f; t < 1.0f; t += 0.037f)
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (env.getCurvedValue (0.0f, t), linear.getValue (t));
        EXPECT_FLOAT_EQ (env.getCurvedValue (100.0f, t), convex.getValue (t));
        EXPECT_FLOAT_EQ (env.getCurvedValue (-100.0f, t), concave.getValue (t));
        EXPECT_FLOAT_EQ (env.getCurvedValue (250.0f, t), convex.getValue (t));
        EXPECT_FLOAT_EQ (env.getCurvedValue (-150.0f, t), concave.getValue (t));
        EXPECT_FLOAT_EQ (env.getCurvedValue (50.0f, t), (convex.getValue (t) + linear.getValue (t)) / 2.0f);
    }
    // From phase 1 on the result is exactly 1 for a mixed curve too, so a segment ends on its
    // target without a rounding error.
    EXPECT_EQ (env.getCurvedValue (-37.0f, 1.0f), 1.0f);
    EXPECT_EQ (env.getCurvedValue (37.0f, 1.5f), 1.0f);
}

TEST (EnvelopeGenerator, timesBecomeWholeSampleCountsOfAtLeastOne)
{
    struct Case
    {
        float ms;
        double sampleRate;
        int samples;
    };
    // Counts are cut to whole samples and kept between 1 and INT_MAX: 10.5 ms at 44100 is 463.05
    // and gives 463, 0.01 ms is 0.441 and gives 1. Zero, negative and NaN times and a rate of 0
    // give 1 as well, while 1.0e12 ms at 96000 is far above the int range and stops at INT_MAX.
    for (const auto& c :
         { Case{ 10.5f, 44100.0, 463 }, Case{ 1000.0f, 48000.0, 48000 }, Case{ 0.01f, 44100.0, 1 },
           Case{ 0.0f, 44100.0, 1 }, Case{ -20.0f, 44100.0, 1 }, Case{ 100.0f, 0.0, 1 },
           Case{ std::numeric_limits<float>::quiet_NaN(), 44100.0, 1 }, Case{ 1.0e12f, 96000.0, INT_MAX } })
    {
        SCOPED_TRACE (testing::Message() << c.ms << " ms at " << c.sampleRate);
        EnvelopeGenerator env;
        env.sampleRate = c.sampleRate;
        env.attackTime = c.ms / 1000.0f;
        env.updateTimes();
        EXPECT_EQ (env.attackSamples, c.samples);

        // The millisecond setters take effect without updateTimes(), each on its own segment.
        const auto releaseBefore = env.releaseSamples;
        env.setDecayMs (c.ms);
        EXPECT_EQ (env.decaySamples, c.samples);
        EXPECT_EQ (env.releaseSamples, releaseBefore) << "only the decay changes";
        env.setReleaseMs (c.ms);
        EXPECT_EQ (env.releaseSamples, c.samples);
    }
}

TEST (EnvelopeGenerator, zeroTimesSkipTheirSegmentsAndTinyTimesLastOneSample)
{
    struct Case
    {
        float attack, decay, release;
        EnvelopeStage afterNoteOn;
        float valueAfterNoteOn;
        int attackLength; // samples until the attack is over, or 0 without attack
        EnvelopeStage afterAttack;
    };
    // Skipping depends on the time, not on the sample count, which is 1 for 0 s and for 0.00001 s
    // alike. The tiny attack still runs and takes two samples, phase 0 and phase 1; 0.01 s is 441
    // samples and takes 442. Zero or negative attack starts at full level in the decay, or at the
    // sustain level if the decay is skipped too.
    for (const auto& c : {
             Case{ 0.00001f, 0.1f, 0.1f, EnvelopeStage::attack, 0.0f, 2, EnvelopeStage::decay },
             Case{ 0.0f, 0.1f, 0.1f, EnvelopeStage::decay, 1.0f, 0, EnvelopeStage::decay },
             Case{ -1.0f, 0.0f, 0.1f, EnvelopeStage::sustain, 0.25f, 0, EnvelopeStage::sustain },
             Case{ 0.01f, 0.0f, 0.1f, EnvelopeStage::attack, 0.0f, 442, EnvelopeStage::sustain },
             Case{ 0.01f, -3.0f, 0.0f, EnvelopeStage::attack, 0.0f, 442, EnvelopeStage::sustain },
         })
    {
        SCOPED_TRACE (testing::Message() << c.attack << " / " << c.decay << " / " << c.release);
        auto env = makeEnvelope (c.attack, c.decay, 0.25f, c.release);
        env.noteOn();
        EXPECT_EQ (env.getStage(), c.afterNoteOn);
        EXPECT_EQ (env.getValue(), c.valueAfterNoteOn);
        if (c.attackLength > 0)
        {
            EXPECT_EQ (samplesInStage (env, EnvelopeStage::attack), c.attackLength);
            EXPECT_EQ (env.getValue(), 1.0f);
        }
        EXPECT_EQ (env.getStage(), c.afterAttack);

        // Far longer than attack and decay together, so noteOff() comes during the sustain in all
        // cases.
        env.skip (100000);
        env.noteOff();
        if (c.release > 0.0f)
        {
            EXPECT_EQ (env.getStage(), EnvelopeStage::release);
        }
        else
        {
            EXPECT_EQ (env.getStage(), EnvelopeStage::idle) << "no release: silent at once";
            EXPECT_EQ (env.getValue(), 0.0f);
        }
    }
}

TEST (EnvelopeGenerator, noteOnDuringReleaseRestartsTheAttackFromSilence)
{
    EnvelopeGenerator env;
    env.noteOn();
    // Attack and decay take 464 + 1543 = 2007 samples, so 3000 reach the sustain.
    render (env, 3000);
    env.noteOff();
    render (env, 500);
    ASSERT_GT (env.getValue(), 0.1f);

    env.noteOn();
    EXPECT_EQ (env.getStage(), EnvelopeStage::attack);
    EXPECT_EQ (env.getNextSample(), 0.0f);
    // One of the 464 attack samples was taken above, which leaves 463. The attack starts again
    // from 0, not from the level the release had reached.
    EXPECT_EQ (samplesInStage (env, EnvelopeStage::attack), 463);
}

TEST (EnvelopeGenerator, noteOffMidAttackReleasesFromTheReachedLevelOverTheWholeRelease)
{
    auto env = makeEnvelope (0.1f, 0.1f, 0.5f, 0.05f);
    env.releaseCurve = 0.0f; // a straight release makes its length readable from any sample
    env.updateTimes();
    env.noteOn();
    render (env, 1000);
    ASSERT_EQ (env.getStage(), EnvelopeStage::attack);
    const auto reached = env.getValue();
    ASSERT_GT (reached, 0.3f);
    ASSERT_LT (reached, 0.99f);

    env.noteOff();
    const auto release = render (env, env.releaseSamples + 1);
    EXPECT_FLOAT_EQ (release[0].value, reached);
    const auto r = (float) env.releaseSamples;
    // The release scales the level reached, not the sustain level, and still takes its whole
    // length. With about 2205 samples, k = 500 leaves 1705/2205, some 77 percent of it.
    for (int k : { 1, 500, 1500 })
        EXPECT_NEAR (release[(size_t) k].value, reached * (r - (float) k) / r, 1.0e-5f) << k;
    EXPECT_EQ (release.back().stage, EnvelopeStage::idle);
}

TEST (EnvelopeGenerator, releaseEndsAtOnceWhenItsLevelReachesTheFloor)
{
    auto env = makeEnvelope (0.0f, 0.0f, 1.0f, 1.0f);
    env.releaseCurve = 0.0f;
    env.updateTimes();
    // Attack and decay are zero, so the note is at full level at once and the release starts from
    // 1.
    env.noteOn();
    env.noteOff();
    const auto release = render (env, env.releaseSamples + 1);

    // last becomes the index of the first step that is no longer in the release. The rendered
    // length covers the longest possible release, so the search ends inside the vector.
    size_t last = 0;
    while (release[last].stage == EnvelopeStage::release)
        ++last;
    EXPECT_EQ (release[last].value, 0.0f);
    EXPECT_GT (release[last - 1].value, 0.001f) << "no audible tail is cut short";
    // Linear from 1 over 44100 samples: 0.001 is reached about 44 samples before the counter ends.
    EXPECT_NEAR ((double) last, 44100.0 - 44.0, 2.0);
}

TEST (EnvelopeGenerator, zeroSustainEndsTheDecayAtSilenceAndHoldsIt)
{
    auto env = makeEnvelope (0.001f, 0.01f, 0.0f, 0.1f);
    env.noteOn();
    // 0.001 s is 44.1 samples, cut to 44, plus one for phase 0. The decay of 0.01 s takes its
    // plain 441.
    EXPECT_EQ (samplesInStage (env, EnvelopeStage::attack), 45);
    EXPECT_EQ (samplesInStage (env, EnvelopeStage::decay), 441);
    EXPECT_EQ (env.getStage(), EnvelopeStage::sustain);
    // Silence does not end the note here: the envelope stays in the sustain at 0 until noteOff().
    for (const auto& s : render (env, 20000))
    {
        ASSERT_EQ (s.value, 0.0f);
        ASSERT_EQ (s.stage, EnvelopeStage::sustain);
    }
    env.noteOff();
    EXPECT_EQ (env.getNextSample(), 0.0f);
    EXPECT_EQ (env.getStage(), EnvelopeStage::idle) << "a release from silence ends at its first sample";
}

TEST (EnvelopeGenerator, shorteningTheAttackMidwayEndsItAtFullLevel)
{
    EnvelopeGenerator env;
    env.noteOn();
    render (env, 300);
    ASSERT_LT (env.getValue(), 1.0f);
    // The new attack has only 44 samples and 300 have already passed, so the phase lies beyond the
    // end. The next sample must then give full level and move on, not overshoot.
    env.attackTime = 0.001f;
    env.updateTimes();
    EXPECT_EQ (env.getNextSample(), 1.0f);
    EXPECT_EQ (env.getStage(), EnvelopeStage::decay);
}

TEST (EnvelopeGenerator, skipLandsWhereSteppingDoes)
{
    auto stepped = makeEnvelope (0.005f, 0.01f, 0.4f, 0.02f);
    // The attack takes 220 + 1 = 221 samples and the decay 441, so the stage changes after 221 and
    // 662. The lengths lie just before, at and just after these points, where an error of one
    // sample would show.
    for (int k : { 0, 1, 100, 219, 220, 221, 500, 661, 662, 663, 5000 })
    {
        SCOPED_TRACE (k);
        // The generator is a plain value, so both copies start from the same state and do not
        // affect each other.
        auto reference = stepped;
        auto skipped = stepped;
        reference.noteOn();
        skipped.noteOn();
        render (reference, k);
        skipped.skip (k);
        EXPECT_EQ (skipped.getNextSample(), reference.getNextSample());
        EXPECT_EQ (skipped.getStage(), reference.getStage());
    }

    auto env = stepped;
    env.noteOn();
    env.skip (5000);
    env.noteOff();
    // One sample short of the whole release: the skip leaves the stage alone, and the next sample
    // gives 0 and ends it. Skipping releaseSamples + 1, as below, ends it within the skip.
    env.skip (env.releaseSamples);
    EXPECT_EQ (env.getStage(), EnvelopeStage::release);
    EXPECT_EQ (env.getNextSample(), 0.0f);
    EXPECT_EQ (env.getStage(), EnvelopeStage::idle);

    env.noteOn();
    env.noteOff();
    env.skip (env.releaseSamples + 1);
    EXPECT_EQ (env.getStage(), EnvelopeStage::idle);
    EXPECT_EQ (env.getValue(), 0.0f);

    env.noteOn();
    const auto before = env;
    // Zero and negative lengths must change nothing, so the next sample has to match that of the
    // copy taken before.
    env.skip (0);
    env.skip (-7);
    auto untouched = before;
    EXPECT_EQ (env.getNextSample(), untouched.getNextSample());
}

TEST (EnvelopeGenerator, noteHeldForHoursStillReleasesNormally)
{
    EnvelopeGenerator env;
    env.noteOn();
    // Four times INT_MAX is about 8.6 billion samples, some 54 hours at 44.1 kHz. A position that
    // kept counting in an int through the sustain would overflow.
    for (int i = 0; i < 4; ++i)
        env.skip (INT_MAX);
    render (env, 100000);
    EXPECT_EQ (env.getStage(), EnvelopeStage::sustain);
    env.noteOff();
    EXPECT_EQ (env.getNextSample(), 0.5f);
    const auto releaseLength = 1 + samplesInStage (env, EnvelopeStage::release);
    // The lower bound shows that the long hold has not used up any of the release.
    EXPECT_GT (releaseLength, 10000);
    EXPECT_LE (releaseLength, 13231);
}

TEST (EnvelopeGenerator, outputStaysBetweenZeroAndOneWhateverTheSettings)
{
    const auto seed = std::random_device{}();
    // The seed changes with each run, so it is put into the trace; setting it by hand repeats a
    // failing run.
    SCOPED_TRACE (testing::Message() << "seed " << seed);
    std::mt19937 rng (seed);
    // The ranges go past the useful ones on purpose: negative times skip segments, and levels
    // below 0 or above 1 and curves beyond 100 have to be clamped.
    std::uniform_real_distribution<float> time (-0.01f, 0.05f), level (-0.5f, 1.5f), curve (-300.0f, 300.0f);
    std::uniform_int_distribution<int> action (0, 40), skipLength (0, 3000);

    EnvelopeGenerator env;
    // The envelope is kept from round to round, so new settings also arrive in the middle of a
    // running segment.
    for (int round = 0; round < 200; ++round)
    {
        env.attackTime = time (rng);
        env.decayTime = time (rng);
        env.releaseTime = time (rng);
        env.sustainLevel = level (rng);
        env.attackCurve = curve (rng);
        env.decayCurve = curve (rng);
        env.releaseCurve = curve (rng);
        env.updateTimes();
        for (int i = 0; i < 2000; ++i)
        {
            // Three of the 41 equally likely numbers act, so something happens about every 14
            // samples and segments have time to run in between.
            switch (action (rng))
            {
                case 0:
                    env.noteOn();
                    break;
                case 1:
                    env.noteOff();
                    break;
                case 2:
                    env.skip (skipLength (rng));
                    break;
                default:
                    break;
            }
            const auto v = env.getNextSample();
            ASSERT_GE (v, 0.0f);
            ASSERT_LE (v, 1.0f);
        }
    }
}
