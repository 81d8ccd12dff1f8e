/*
 * Checks the gain, filter, one-pole, EQ and limiter processors by measuring what they do to noise,
 * sines and constants. Most tests build a processor from an effect setting, prepare it and send a
 * buffer through run, which processes it in place block by block; sineGainDecibels adds a level
 * measurement on top. Changes made later through the setting's tree are picked up by a following
 * block. The last test goes through processWithModulation instead, to feed cutoff records.
 */
#include <gtest/gtest.h>

#include "engine/effects/VQEQProcessor.h"
#include "engine/effects/VQFilterProcessor.h"
#include "engine/effects/VQGainProcessor.h"
#include "engine/effects/VQLimiterProcessor.h"
#include "engine/effects/VQOnePoleLowPassFilterProcessor.h"
#include "support/VQTestAudio.h"
#include "support/VQTestEffects.h"
#include "support/VQTestModulationData.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// Runs the buffer through the processor in host-sized blocks.
void run (VQModulatableProcessorBase& p, juce::AudioBuffer<float>& buffer, int block = blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const auto n = juce::jmin (block, buffer.getNumSamples() - start);
        // The view points into the buffer's own channels, so the result lands in place. The last
        // block may be short: 44100 frames make 86 blocks of 512 and one of 68.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}

// Output level over input level, in dB, of a sine after the processor, measured past the settling.
double sineGainDecibels (VQModulatableProcessorBase& p, double hz, double sampleRate = rate)
{
    const int frames = (int) sampleRate;
    auto buffer = VQTestAudio::sine (hz, sampleRate, frames, 2, 0.5f);
    run (p, buffer);
    // The first half second is left out so that the filter's start-up does not colour the level.
    const int skip = frames / 2;
    const auto level = VQTestAudio::toneLevel (buffer.getReadPointer (0, skip), frames - skip, hz, sampleRate);
    // 0.5 is the amplitude of the input sine. The floor of -400 dB gives a finite number even if
    // nothing comes through.
    return juce::Decibels::gainToDecibels (level / 0.5, -400.0);
}

// Addresses effect 0 of group 0, the same place as the scope in the cutoff sweep below; the two
// must agree for the record to apply there.
ModulationRecord effectRecord (BindingParameter parameter, double value)
{
    ModulationRecord r;
    r.level = (int) BindingLevel::group;
    r.type = (int) BindingType::effect;
    r.parameter = (int) parameter;
    r.groupIndex = 0;
    r.effectIndex = 0;
    r.value = value;
    return r;
}
} // namespace

TEST (VQGainProcessor, levelsAreMeasuredOnNoise)
{
    struct Case
    {
        const char* level;
        double ratio;
    };
    // -6 dB is 10^(-6/20) = 0.50119, with or without the unit in the text. A plain conversion of
    // +24 dB would give about 15.85, but the gain is held at 8, and -100 counts as silence.
    for (const auto& c : { Case{ "-6dB", 0.50119 }, Case{ "0", 1.0 }, Case{ "+24dB", 8.0 }, Case{ "-100", 0.0 } })
    {
        VQGainProcessor gain (VQTestEffects::setting ("gain", juce::String ("level=\"") + c.level + "\""));
        gain.prepareToPlay (rate, blockSize);
        const auto input = VQTestEffects::noise (4096);
        auto output = input;
        run (gain, output);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (VQTestAudio::rms (output.getReadPointer (ch), 4096) /
                             VQTestAudio::rms (input.getReadPointer (ch), 4096),
                         c.ratio, 1e-4)
                << c.level;
    }
}

TEST (VQGainProcessor, aSettingChangeTakesEffectAtTheNextBlockWithoutARamp)
{
    // The test keeps its own pointer to the setting so that it can change the level while the
    // processor is using it.
    auto setting = VQTestEffects::setting ("gain", "level=\"0\"");
    VQGainProcessor gain (setting);
    gain.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> ones (2, 64);
    ones.clear();
    juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, 64);
    auto first = ones;
    run (gain, first);

    auto tree = setting->getTree();
    tree.setProperty ("level", "-6.0206", nullptr);
    auto second = ones;
    run (gain, second);

    EXPECT_FLOAT_EQ (first.getSample (0, 63), 1.0f);
    // -6.0206 dB is a factor of 0.5. Finding it on both the first and the last sample of the block
    // rules out a ramp between them.
    EXPECT_NEAR (second.getSample (0, 0), 0.5f, 1e-4);
    EXPECT_NEAR (second.getSample (0, 63), 0.5f, 1e-4);
}

TEST (VQFilterProcessor, lowPassIsThreeDecibelsDownAtItsCutoff)
{
    VQFilterProcessor filter (VQTestEffects::setting ("lowpass", "frequency=\"1000\""));
    filter.prepareToPlay (rate, blockSize);
    EXPECT_NEAR (sineGainDecibels (filter, 1000.0), -3.0103, 0.5);

    // A fresh processor for each measurement, so no filter state is carried over from the previous
    // tone.
    VQFilterProcessor passes (VQTestEffects::setting ("lowpass", "frequency=\"1000\""));
    passes.prepareToPlay (rate, blockSize);
    EXPECT_NEAR (sineGainDecibels (passes, 100.0), 0.0, 0.2);

    VQFilterProcessor highPass (VQTestEffects::setting ("highpass", "frequency=\"1000\""));
    highPass.prepareToPlay (rate, blockSize);
    // 100 Hz is a decade below the cutoff, where a second-order high-pass is down by about 40 dB;
    // the bound leaves some margin.
    EXPECT_LT (sineGainDecibels (highPass, 100.0), -35.0);
}

TEST (VQFilterProcessor, switchingTypeKeepsTheFilterState)
{
    auto setting = VQTestEffects::setting ("bandpass", "frequency=\"1000\"");
    VQFilterProcessor filter (setting);
    filter.prepareToPlay (rate, blockSize);
    auto buffer = VQTestAudio::sine (1000.0, rate, 256);
    run (filter, buffer);

    auto tree = setting->getTree();
    tree.setProperty ("type", "highpass", nullptr);
    // One silent sample is enough: with zero input, a cleared filter would give exactly 0, so any
    // other value must come from the state kept across the change of type.
    juce::AudioBuffer<float> silence (2, 1);
    silence.clear();
    run (filter, silence);
    EXPECT_EQ (filter.getFilter().getType(), juce::dsp::StateVariableTPTFilterType::highpass);
    EXPECT_NE (silence.getSample (0, 0), 0.0f); // the state of the sine still rings
}

TEST (VQFilterProcessor, cutoffAndResonanceAreHeldToTheirRanges)
{
    struct Case
    {
        const char* attributes;
        double sampleRate;
        float cutoff, resonance;
    };
    // Both ends of both ranges: 10 Hz is raised to 60, and 30000 Hz at a rate of 48000 is lowered
    // to 24000 - 10 = 23990. Resonance 0 becomes 0.01 and 9 becomes 5.
    for (const auto& c : { Case{ "frequency=\"10\" resonance=\"0\"", 44100.0, 60.0f, 0.01f },
                           Case{ "frequency=\"30000\" resonance=\"9\"", 48000.0, 23990.0f, 5.0f } })
    {
        VQFilterProcessor filter (VQTestEffects::setting ("lowpass", c.attributes));
        filter.prepareToPlay (c.sampleRate, blockSize);
        EXPECT_FLOAT_EQ (filter.getFilter().getCutoffFrequency(), c.cutoff) << c.attributes;
        EXPECT_FLOAT_EQ (filter.getFilter().getResonance(), c.resonance) << c.attributes;
    }
}

// Defaults above the Nyquist frequency of a low host rate must not make the filters blow up,
// whether the low rate comes first or after a higher one. The one-pole has no default frequency.
TEST (VQEffectProcessors, defaultFrequenciesStayFiniteAtLowRates)
{
    for (const auto* type : { "lowpass", "lowpass_1pl", "peak" })
    {
        for (bool higherRateFirst : { false, true })
        {
            // The other two types get no attributes and so run on their default frequencies; the
            // one-pole is given 22000 Hz, which is also above the 16000 Hz Nyquist frequency of
            // the low rate.
            auto setting =
                VQTestEffects::setting (type, juce::String (type) == "lowpass_1pl" ? "frequency=\"22000\"" : "");
            std::unique_ptr<VQModulatableProcessorBase> p;
            if (juce::String (type) == "lowpass")
                p = std::make_unique<VQFilterProcessor> (setting);
            else if (juce::String (type) == "lowpass_1pl")
                p = std::make_unique<VQOnePoleLowPassFilterProcessor> (setting);
            else
                p = std::make_unique<VQEQProcessor> (setting);
            if (higherRateFirst)
            {
                // Makes the processor adopt a cutoff that is valid at 48 kHz. The second prepare
                // then has to bring it down although the setting itself has not changed.
                p->prepareToPlay (48000.0, blockSize);
                auto first = VQTestEffects::noise (blockSize);
                run (*p, first); // takes the setting's values at 48 kHz
            }
            p->prepareToPlay (32000.0, blockSize);

            auto buffer = VQTestEffects::noise (32000);
            run (*p, buffer);
            EXPECT_TRUE (VQTestEffects::allFinite (buffer)) << type << " " << higherRateFirst;
            EXPECT_LT (VQTestAudio::rms (buffer.getReadPointer (0), 32000), 1.0) << type << " " << higherRateFirst;
            // The one-pole stays stable above the Nyquist frequency, but must not keep such a cutoff.
            if (auto* onePole = dynamic_cast<VQOnePoleLowPassFilterProcessor*> (p.get()))
            {
                // 15990 is half of 32000 less 10 Hz, the same margin below Nyquist as in the
                // cutoff range test.
                EXPECT_LE (onePole->getChannel (0).cutoff, 15990.0) << higherRateFirst;
            }
        }
    }
}

TEST (VQOnePoleLowPassFilterProcessor, cutoffAtNyquistAndAMonoBuffer)
{
    VQOnePoleLowPassFilterProcessor::OnePoleLowPass state;
    state.setSampleRate (44100.0f); // the cutoff it starts with is 22050 Hz
    // The coefficient is exp(-2 * pi * cutoff / rate); at half the sample rate this is exp(-pi),
    // about 0.043.
    EXPECT_NEAR (state.a1, std::exp (-juce::MathConstants<double>::pi), 1e-9);

    VQOnePoleLowPassFilterProcessor filter (VQTestEffects::setting ("lowpass_1pl", "frequency=\"500\""));
    filter.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> mono (1, 4096);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.25f, 4096);
    run (filter, mono);
    EXPECT_NEAR (mono.getSample (0, 4095), 0.25f, 1e-5); // a constant passes once settled
    // A mono buffer has no second channel to process, so that channel's state must still be at its
    // starting value.
    EXPECT_EQ (filter.getChannel (1).state, 0.0);
    // 10 kHz is a little over four octaves above 500 Hz. At about 6 dB per octave a one-pole is
    // down by some 26 dB there, which clears the bound.
    EXPECT_LT (sineGainDecibels (filter, 10000.0), -20.0);
}

TEST (VQEQProcessor, peakNotchAndFlatDesigns)
{
    VQEQProcessor notch (VQTestEffects::setting ("peak", "frequency=\"1000\""));
    notch.prepareToPlay (rate, blockSize);
    // The default gain factor 0 cuts the band deeply, and stays finite.
    EXPECT_LT (sineGainDecibels (notch, 1000.0), -40.0);

    VQEQProcessor flat (VQTestEffects::setting ("peak", "frequency=\"1000\" gain=\"1\""));
    flat.prepareToPlay (rate, blockSize);
    auto input = VQTestEffects::noise (2048);
    auto output = input;
    run (flat, output);
    // With a gain factor of 1 the peak design neither boosts nor cuts, so the noise must return
    // almost unchanged, sample by sample, with no phase shift either.
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (output.getSample (1, i), input.getSample (1, i), 1e-5);

    VQEQProcessor boost (VQTestEffects::setting ("peak", "frequency=\"1000\" gain=\"4\" q=\"2\""));
    boost.prepareToPlay (rate, blockSize);
    // The gain attribute is a linear factor: 20 * log10(4) = 12.04 dB.
    EXPECT_NEAR (sineGainDecibels (boost, 1000.0), 12.04, 0.3);
    // A new host rate recomputes the band: it stays at 1 kHz instead of moving with the rate.
    boost.prepareToPlay (32000.0, blockSize);
    // Coefficients kept from 44100 Hz would put the peak at 1000 * 32000 / 44100, about 726 Hz,
    // and the gain at 1 kHz would fall short. The tone is generated at the new rate as well.
    EXPECT_NEAR (sineGainDecibels (boost, 1000.0, 32000.0), 12.04, 0.3);
}

TEST (VQEQProcessor, notchDesignAndCoefficientCache)
{
    VQEQProcessor eq (VQTestEffects::setting ("peak", "frequency=\"1000\" gain=\"1\" q=\"0.5\""));
    eq.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> one (2, 1);
    // One sample is enough to take over the setting's values. It has to run before the count is
    // read, or the comparison below would include that first update.
    run (eq, one); // adopts the settings
    const auto updates = eq.getNumCoefficientUpdates();

    // Repeats the values already in use, so no update may be counted; the next call differs only
    // in the rate and must count one.
    eq.setParameters (VQEQProcessor::Design::peak, rate, 1000.0, 0.5, 1.0);
    EXPECT_EQ (eq.getNumCoefficientUpdates(), updates);
    eq.setParameters (VQEQProcessor::Design::peak, 48000.0, 1000.0, 0.5, 1.0);
    EXPECT_EQ (eq.getNumCoefficientUpdates(), updates + 1);

    eq.setParameters (VQEQProcessor::Design::notch, rate, 1000.0, 0.7071067811865475, 1.0);
    auto buffer = VQTestAudio::sine (1000.0, rate, (int) rate, 2, 0.5f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, (int) rate);
    // processRange through the plain entry; no setting change is pending.
    eq.processBlock (view, midi);
    // Skips the first half second while the notch settles. Against an input of 0.5, the bound of
    // 0.01 means a cut of at least 34 dB.
    const auto skip = (int) rate / 2;
    EXPECT_LT (VQTestAudio::toneLevel (buffer.getReadPointer (0, skip), (int) rate - skip, 1000.0, rate), 0.01);
}

TEST (VQEQProcessor, noCoefficientsBeforeThePreparePassesAudio)
{
    VQEQProcessor eq (VQTestEffects::setting ("peak", "frequency=\"1000\""));
    const auto input = VQTestEffects::noise (256, 1);
    // The processor is deliberately left unprepared. The comparison is bit for bit, so even a
    // filter with neutral coefficients that rounds a sample would fail.
    auto output = input;
    run (eq, output);
    EXPECT_TRUE (VQTestEffects::bitIdentical (input, output));
}

TEST (VQLimiterProcessor, holdsLoudInputAtFullScaleAndPassesWhenDisabled)
{
    VQLimiterProcessor limiter;
    limiter.prepareToPlay (rate, blockSize);
    // 12 dB is a factor of about 3.98, so the noise goes far above full scale and the limiter has
    // to work.
    auto loud = VQTestEffects::noise (44100, 2, juce::Decibels::decibelsToGain (12.0f));
    run (limiter, loud, 300); // shorter blocks than prepared
    EXPECT_LE (loud.getMagnitude (0, 44100), 1.0f);
    // The lower bound rules out a limiter that meets the upper one by muting the signal.
    EXPECT_GT (loud.getMagnitude (0, 44100), 0.5f);

    VQLimiterProcessor off;
    off.prepareToPlay (rate, blockSize);
    off.setEnabled (false);
    const auto input = VQTestEffects::noise (1000, 2, 4.0f);
    auto output = input;
    run (off, output);
    EXPECT_TRUE (VQTestEffects::bitIdentical (input, output));
}

// An LFO-like series of records on the cutoff, one value per block, moves the measured response.
TEST (VQFilterProcessor, cutoffRecordsSweepTheMeasuredCutoff)
{
    // The setting's own cutoff lies far above the 3000 Hz tone, so the tone can only be weakened
    // by the records.
    VQFilterProcessor filter (VQTestEffects::setting ("lowpass", "frequency=\"22000\""));
    filter.prepareToPlay (rate, blockSize);
    const VQEffectScope scope{ (int) BindingLevel::group, 0, 0, nullptr, 0 };
    // The data needs as many sub-blocks as one rendered block is divided into, as the records are
    // added per sub-block.
    VQTestModulationData data (VQModulationData::numSubBlocksFor (blockSize), 1);
    juce::MidiBuffer midi;

    std::vector<double> levels;
    for (double cutoff : { 200.0, 1000.0, 3000.0, 8000.0, 20000.0 })
    {
        // Drops the previous cutoff's records, so that one value at a time is in force. The same
        // value then goes into each sub-block, which keeps the cutoff constant over the block.
        data.clear();
        for (int sub = 0; sub < data.getNumSubBlocks(); ++sub)
            data.add (sub, effectRecord (BindingParameter::fxFilterFrequency, cutoff));

        auto tone = VQTestAudio::sine (3000.0, rate, blockSize * 16, 2, 0.5f);
        for (int b = 0; b < 16; ++b)
        {
            juce::AudioBuffer<float> view (tone.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            filter.processWithModulation (view, midi, &data, scope);
        }
        // The filter is kept between cutoffs, so the first 8 of the 16 blocks are left for it to
        // settle on the new one.
        const auto skip = blockSize * 8;
        levels.push_back (VQTestAudio::toneLevel (tone.getReadPointer (0, skip), blockSize * 8, 3000.0, rate) / 0.5);
    }
    // 3000 Hz is 15 times the cutoff of 200 Hz. A second-order low-pass passes about 1/225 =
    // 0.0044 there.
    EXPECT_LT (levels[0], 0.01);
    EXPECT_NEAR (levels[2], std::sqrt (0.5), 0.05); // -3 dB at the cutoff itself
    EXPECT_GT (levels[4], 0.98);
    // The cutoffs are listed in rising order, so the level of the fixed tone must grow with each
    // step.
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_GT (levels[i], levels[i - 1]);
}
