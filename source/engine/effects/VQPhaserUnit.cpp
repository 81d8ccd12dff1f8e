/*
 * Wraps the framework's phaser with value limits and with splitting of long ranges. prepare fixes
 * the largest piece and the channel count, and process then works in place within both.
 */
#include "engine/effects/VQPhaserUnit.h"

VQPhaserUnit::Parameters VQPhaserUnit::limited (Parameters p) noexcept
{
    // NaN becomes the low limit, because jlimit's comparisons are all false for NaN and would let
    // it through.
    const auto limit = [] (float low, float high, float v)
    { return juce::jlimit (low, high, std::isnan (v) ? low : v); };
    p.modRate = limit (0.0f, 10.0f, p.modRate);
    p.modDepth = limit (0.0f, 1.0f, p.modDepth);
    p.centerFrequency = limit (0.0f, 22000.0f, p.centerFrequency);
    p.feedback = limit (0.0f, 1.0f, p.feedback);
    p.mix = limit (0.0f, 1.0f, p.mix);
    return p;
}

void VQPhaserUnit::prepare (double sampleRate, int newBlockSize, int numChannels)
{
    // At least 1, since process advances by this amount and would never finish with 0.
    blockSize = juce::jmax (1, newBlockSize);
    channels = juce::jlimit (1, 2, numChannels);
    phaser.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) channels });
}

void VQPhaserUnit::reset() noexcept
{
    phaser.reset();
}

void VQPhaserUnit::setParameters (const Parameters& p) noexcept
{
    const auto l = limited (p);
    phaser.setRate (l.modRate);
    phaser.setDepth (l.modDepth);
    phaser.setCentreFrequency (l.centerFrequency);
    phaser.setFeedback (l.feedback);
    phaser.setMix (l.mix);
}

void VQPhaserUnit::process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const auto numChannels = juce::jmin (channels, buffer.getNumChannels());
    if (numChannels <= 0)
        return;
    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
    // The phaser's scratch holds the prepared block size only.
    for (int done = 0; done < count; done += blockSize)
    {
        // With a prepared size of 512, a count of 1200 runs as 512, 512 and 176 samples.
        auto piece = block.getSubBlock ((size_t) (start + done), (size_t) juce::jmin (blockSize, count - done));
        phaser.process (juce::dsp::ProcessContextReplacing<float> (piece));
    }
}
