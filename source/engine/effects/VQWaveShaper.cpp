/*
 * Saturates audio in pieces of at most the prepared block size, each through processOversampled or
 * processDirect, which apply the same formula and have to stay alike. The parameter setters only
 * move the smoothers' targets; the render loops advance them, so a glide makes progress only while
 * audio is processed. process does nothing until prepare has run, and prepare ends with reset,
 * which puts the smoothers straight on their targets.
 */
#include "engine/effects/VQWaveShaper.h"

#include <cmath>

namespace
{
// The 1024 entries run from -20 to 19.9609375, as the last index is 1023.
constexpr double tableStart = -20.0;
constexpr double tableStep = 0.0390625; // 40 / 1024
} // namespace

// The second 2 is an exponent: 2 to the power of 2 gives the fourfold rate that i % 4 in
// processOversampled relies on.
VQWaveShaper::VQWaveShaper()
    : oversampling (std::make_unique<juce::dsp::Oversampling<float>> (
          2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false))
{
    for (size_t i = 0; i < tanhTable.size(); ++i)
        tanhTable[i] = (float) std::tanh ((double) i * tableStep + tableStart);
}

VQWaveShaper::~VQWaveShaper() = default;

void VQWaveShaper::prepare (double newSampleRate, int newBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    // process advances by blockSize, so a zero here would keep its loop from ending.
    blockSize = juce::jmax (1, newBlockSize);
    channels = juce::jlimit (1, 2, numChannels);
    oversampling->initProcessing ((size_t) blockSize);
    prepared = true;
    // Comes after the new rate is stored, because reset derives the glide length from it.
    reset();
}

void VQWaveShaper::reset() noexcept
{
    oversampling->reset();
    for (auto* smoother : { &driveSmoother, &outputSmoother, &boostSmoother })
    {
        // 0.1 s in samples, 4410 at 44100 Hz. The targets survive, so values set before prepare
        // are the ones playback starts on.
        smoother->reset ((int) std::floor (sampleRate * 0.1));
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    }
}

void VQWaveShaper::setDrive (float newDrive) noexcept
{
    driveSmoother.setTargetValue (newDrive);
}

void VQWaveShaper::setOutputLevel (float newLevel) noexcept
{
    outputSmoother.setTargetValue (newLevel);
}

void VQWaveShaper::setDriveBoost (float newBoost) noexcept
{
    boostSmoother.setTargetValue (newBoost);
}

void VQWaveShaper::setHighQuality (bool shouldOversample) noexcept
{
    // The filters' state from the last time they ran belongs to other audio.
    if (shouldOversample && ! highQuality)
        oversampling->reset();
    highQuality = shouldOversample;
}

float VQWaveShaper::shape (float x) const noexcept
{
    // At 5 the fraction gives about 1.00001 where tanh is 0.99991; at 10 it would reach about
    // 1.009.
    if (x >= -5.0f && x <= 5.0f)
    {
        const auto x2 = x * x;
        return x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2))) /
               (135135.0f + x2 * (62370.0f + x2 * (3150.0f + 28.0f * x2)));
    }
    const auto position = ((double) x + 20.0) / tableStep;
    if (! (position >= 0.0)) // NaN lands here too
        return tanhTable.front();
    // Stopping at the last entry keeps k + 1 below inside the table.
    if (position >= (double) (tanhTable.size() - 1))
        return tanhTable.back();
    // For x = 6 the position is 665.6: entry 665 stands for 5.9765625, and the result lies 0.6 of
    // the way to entry 666.
    const auto k = (size_t) position;
    const auto fraction = (float) ((((double) x + 20.0) - (double) k * tableStep) / tableStep);
    return tanhTable[k] + fraction * (tanhTable[k + 1] - tanhTable[k]);
}

void VQWaveShaper::process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const auto numChannels = juce::jmin (channels, buffer.getNumChannels());
    if (! prepared || numChannels <= 0)
        return;
    juce::ScopedNoDenormals noDenormals;
    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
    // The oversampler holds buffers for the prepared block size only.
    for (int done = 0; done < count; done += blockSize)
    {
        // With a block size of 512, a count of 1200 is rendered as 512, 512 and 176.
        auto piece = block.getSubBlock ((size_t) (start + done), (size_t) juce::jmin (blockSize, count - done));
        if (highQuality)
            processOversampled (piece);
        else
            processDirect (piece);
    }
}

void VQWaveShaper::processOversampled (juce::dsp::AudioBlock<float> block) noexcept
{
    auto up = oversampling->processSamplesUp (block);
    float g = 0.0f, o = 0.0f, b = 0.0f;
    for (size_t i = 0; i < up.getNumSamples(); ++i)
    {
        // Four upsampled samples stand for one input sample, so the values are fetched on every
        // fourth and held in between. Index 0 fetches too, which sets them before their first use.
        if (i % 4 == 0)
        {
            g = driveSmoother.getNextValue();
            o = outputSmoother.getNextValue();
            b = boostSmoother.getNextValue();
        }
        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            auto* samples = up.getChannelPointer (c);
            // With drive 4, boost 1 and input 0.1, shape receives (0.25 * 4 + 1) * 0.4 = 0.8. A
            // boost of 0 leaves the plain drive.
            samples[i] = o * shape ((b * 0.25f * g + 1.0f) * (g * samples[i]));
        }
    }
    oversampling->processSamplesDown (block);
}

void VQWaveShaper::processDirect (juce::dsp::AudioBlock<float> block) noexcept
{
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // Fetched outside the channel loop, so the channels share one value and a glide moves one
        // step per sample rather than one per channel.
        const auto g = driveSmoother.getNextValue();
        const auto o = outputSmoother.getNextValue();
        const auto b = boostSmoother.getNextValue();
        for (size_t c = 0; c < block.getNumChannels(); ++c)
        {
            auto* samples = block.getChannelPointer (c);
            samples[i] = o * shape ((b * 0.25f * g + 1.0f) * (g * samples[i]));
        }
    }
}
