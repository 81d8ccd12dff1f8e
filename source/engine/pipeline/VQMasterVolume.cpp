/*
 * Scales a block by the master volume, either in one multiplication per channel or sample by
 * sample through the ramp. The cheap path needs a settled gain equal to the volume and no
 * modulation aimed at it; otherwise each sub-block forms a target and the ramp follows it.
 */
#include "engine/pipeline/VQMasterVolume.h"

#include "engine/modulation/VQModulationReader.h"

VQMasterVolume::VQMasterVolume()
{
    // Starts settled at 1, so a first block at another volume ramps there from full gain over 64
    // samples.
    gain.reset (rampSteps);
    gain.setCurrentAndTargetValue (1.0f);
}

void VQMasterVolume::apply (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float volume,
                            const VQModulationData* modulation) noexcept
{
    // Cuts the range to the buffer: starting at 100 in a buffer of 128 leaves at most 28 samples.
    numSamples = juce::jmin (numSamples, buffer.getNumSamples() - startSample);
    if (numSamples <= 0 || startSample < 0)
        return;

    bool modulated = false;
    if (modulation != nullptr && modulation->hasRecords())
        for (int i = 0; i < modulation->getNumTargets() && ! modulated; ++i)
        {
            const auto& t = modulation->getTarget (i);
            modulated = t.level == (int) BindingLevel::instrument && t.type == (int) BindingType::amp &&
                        t.parameter == (int) BindingParameter::ampVolume;
        }

    // Read before a write pointer is taken, because taking one drops the buffer's cleared flag.
    const bool silent = buffer.hasBeenCleared();
    if (! modulated && ! gain.isSmoothing() && juce::exactlyEqual (gain.getCurrentValue(), volume))
    {
        if (! silent && ! juce::exactlyEqual (volume, 1.0f))
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, startSample), volume, numSamples);
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto numChannels = buffer.getNumChannels();
    for (int start = 0; start < numSamples; start += VQModulationData::samplesPerSubBlock)
    {
        // Every sample of a sub-block sees the same records, so its target is formed once.
        const auto* records =
            modulated
                ? VQModulationReader::subBlockFor (modulation, start / VQModulationData::samplesPerSubBlock, false)
                : nullptr;
        const auto target =
            (float) VQModulationReader::instrumentValue (records, BindingParameter::ampVolume, (double) volume);
        // An unchanged target doesn't restart the ramp; a new one starts 64 fresh steps from the
        // gain reached so far.
        gain.setTargetValue (target);

        const auto end = juce::jmin (numSamples, start + VQModulationData::samplesPerSubBlock);
        for (int i = start; i < end; ++i)
        {
            // Advances for silent input too, so the ramp keeps its place in time when sound
            // returns.
            const auto g = gain.getNextValue();
            if (! silent)
                for (int ch = 0; ch < numChannels; ++ch)
                    channels[ch][startSample + i] *= g;
        }
    }
}
