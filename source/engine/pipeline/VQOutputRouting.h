#pragma once
#include "instrument/VQOutputTarget.h"

#include <juce_audio_basics/juce_audio_basics.h>

class VQAudioBusSetting;

// Where stereo signals go on their way out: a wave player's outputs to the main bus, a host
// output pair or an internal bus, and the internal buses' routes to the host outputs. Host
// channels 0/1 are the main output, 2k/2k+1 auxiliary output k. A destination the host buffer
// does not have is skipped, never folded into another output. Audio thread; never allocates.
class VQOutputRouting
{
public:
    static constexpr int numBuses = 1 + VQOutputTarget::numBuses; // bus 0 is the main output

    // Adds left/right x gain to the destination of target: from hostStart on in the host buffer,
    // from busStart on in a bus. buses holds numBuses pointers (a null entry is a missing bus).
    // Target none or a gain of 0 or less adds nothing.
    static void routePlayerOutput (const float* left, const float* right, int numSamples, int hostStart, int busStart,
                                   OutputTarget target, float gain, juce::AudioBuffer<float>& host,
                                   juce::AudioBuffer<float>* const* buses) noexcept;

    // Bus 0 straight to the main output, then each internal bus k = 1..16 through the eight routes
    // of its setting (settings[k - 1]; numSettings of them, null entries skipped) at busVolume x
    // route volume. Routes to a bus are ignored: a bus never feeds a bus. Bus frame 0 lands on host
    // frame hostStart.
    static void mixBusesToOutput (juce::AudioBuffer<float>& host, int hostStart, int numSamples,
                                  const juce::AudioBuffer<float>* const* buses,
                                  const VQAudioBusSetting* const* settings, int numSettings) noexcept;
};
