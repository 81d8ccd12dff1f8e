/*
 * Runs a two-stage chain in place on the buffer: stage 0 is the reverb, which mixes dry and wet,
 * and stage 1 is a constant gain on their sum. The constructor fixes the gain and starts the
 * reverb with no wet signal; after that, setParameters changes stage 0 only.
 */
#include "engine/effects/VQReverbUnit.h"

namespace
{
// JUCE doubles the dry level it is given; half of it leaves the dry signal as it is.
constexpr float unityDryLevel = 0.5f;
constexpr float outputGain = 0.50118723f; // -6 dB
} // namespace

VQReverbUnit::VQReverbUnit()
{
    auto& gain = chain.get<1>();
    // With no ramp the gain has its full value from the first sample.
    gain.setRampDurationSeconds (0.0);
    gain.setGainLinear (outputGain);
    setParameters (0.7f, 0.3f, 0.0f);
}

void VQReverbUnit::prepare (double sampleRate, int blockSize)
{
    chain.get<0>().prepare ({ sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 });
    chain.get<1>().prepare ({ sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 });
}

void VQReverbUnit::reset() noexcept
{
    chain.reset();
}

void VQReverbUnit::setParameters (float roomSize, float damping, float wetLevel) noexcept
{
    // jlimit lets NaN through, as comparisons with it are false, so NaN is turned into 0 first.
    // 1.7 becomes 1 and -0.2 becomes 0.
    const auto unit = [] (float v) { return juce::jlimit (0.0f, 1.0f, std::isnan (v) ? 0.0f : v); };
    juce::Reverb::Parameters parameters;
    parameters.roomSize = unit (roomSize);
    parameters.damping = unit (damping);
    parameters.wetLevel = unit (wetLevel);
    parameters.dryLevel = unityDryLevel;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    chain.get<0>().setParameters (parameters);
}

void VQReverbUnit::process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());
    // A negative count would turn into a huge size_t below.
    if (numChannels <= 0 || count <= 0)
        return;
    auto block = juce::dsp::AudioBlock<float> (buffer)
                     .getSubsetChannelBlock (0, (size_t) numChannels)
                     .getSubBlock ((size_t) start, (size_t) count);
    chain.process (juce::dsp::ProcessContextReplacing<float> (block));
}
