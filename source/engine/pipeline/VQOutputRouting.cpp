/*
 * Mixes a block's sound in two steps, both of which add to what the buffers already hold, so these
 * must be cleared beforehand. routePlayerOutput puts a player's stereo stretch either straight
 * into the host's auxiliary channels or into a bus buffer, with the main output as buffer 0.
 * mixBusesToOutput has to run after the block's players and adds the bus buffers to the host
 * through the routes of their settings.
 */
#include "engine/pipeline/VQOutputRouting.h"

#include "instrument/VQAudioBusSetting.h"

namespace
{
void addPair (juce::AudioBuffer<float>& dest, int channel, int startSample, const float* left, const float* right,
              int numSamples, float gain) noexcept
{
    // A stretch that does not fit is dropped whole, not cut. The channel pair is not checked here:
    // callers make sure that channel + 1 exists.
    if (startSample < 0 || startSample + numSamples > dest.getNumSamples())
        return;
    dest.addFrom (channel, startSample, left, numSamples, gain);
    dest.addFrom (channel + 1, startSample, right, numSamples, gain);
}

// Host channel of the left side of an auxiliary output code (2..17).
int auxChannel (OutputTarget target) noexcept
{
    // Code 2 gives channels 2 and 3, after the main pair 0 and 1; code 17 gives 32 and 33.
    return 2 * target - 2;
}
} // namespace

void VQOutputRouting::routePlayerOutput (const float* left, const float* right, int numSamples, int hostStart,
                                         int busStart, OutputTarget target, float gain, juce::AudioBuffer<float>& host,
                                         juce::AudioBuffer<float>* const* buses) noexcept
{
    // The negated comparison refuses a NaN gain along with zero and negative ones.
    if (target == VQOutputTarget::none || ! (gain > 0.0f) || numSamples <= 0)
        return;

    const auto firstAux = VQOutputTarget::auxStereoOutput (1);
    const auto lastAux = VQOutputTarget::auxStereoOutput (VQOutputTarget::numAuxStereoOutputs);
    const auto firstBus = VQOutputTarget::bus (1);
    const auto lastBus = VQOutputTarget::bus (VQOutputTarget::numBuses);

    if (target >= firstAux && target <= lastAux)
    {
        // Code 2 needs 4 host channels. On a host with fewer the sound is dropped, not folded into
        // the main output.
        if (host.getNumChannels() >= 2 * target)
            addPair (host, auxChannel (target), hostStart, left, right, numSamples, gain);
        return;
    }

    int busIndex = -1;
    if (target == VQOutputTarget::mainOutput)
        busIndex = 0;
    else if (target >= firstBus && target <= lastBus)
        busIndex = target - firstBus + 1;
    if (busIndex < 0 || buses == nullptr)
        return;

    if (auto* bus = buses[busIndex]; bus != nullptr && bus->getNumChannels() >= 2)
        addPair (*bus, 0, busStart, left, right, numSamples, gain);
}

void VQOutputRouting::mixBusesToOutput (juce::AudioBuffer<float>& host, int hostStart, int numSamples,
                                        const juce::AudioBuffer<float>* const* buses,
                                        const VQAudioBusSetting* const* settings, int numSettings) noexcept
{
    // With a host of 512 frames and hostStart 448, a request for 128 is cut to 64.
    numSamples = juce::jmin (numSamples, host.getNumSamples() - hostStart);
    if (buses == nullptr || numSamples <= 0 || hostStart < 0)
        return;

    const auto hostChannels = host.getNumChannels();
    // Frame 0 of a bus buffer lands at hostStart. The main buffer has no setting and is added at
    // unity gain.
    if (const auto* main = buses[0]; main != nullptr && main->getNumSamples() >= numSamples)
        for (int ch = 0; ch < juce::jmin (2, hostChannels, main->getNumChannels()); ++ch)
            host.addFrom (ch, hostStart, *main, ch, 0, numSamples);

    for (int i = 0; i < juce::jmin (VQOutputTarget::numBuses, numSettings); ++i)
    {
        const auto* setting = settings[i];
        // Shifted by one because buses[0] is the main output: settings[0] belongs to buses[1].
        const auto* bus = buses[i + 1];
        if (setting == nullptr || bus == nullptr || bus->getNumChannels() < 2 || bus->getNumSamples() < numSamples)
            continue;

        for (int route = 0; route < VQAudioBusSetting::numRoutes; ++route)
        {
            // Routes to the same target add up. A target that is another bus matches neither
            // branch below and adds nothing, so buses do not feed each other here.
            const auto target = setting->getRouteTarget (route);
            const auto gain = setting->getBusVolume() * setting->getRouteVolume (route);
            if (target == VQOutputTarget::none || ! (gain > 0.0f))
                continue;

            if (target == VQOutputTarget::mainOutput)
            {
                for (int ch = 0; ch < juce::jmin (2, hostChannels); ++ch)
                    host.addFrom (ch, hostStart, *bus, ch, 0, numSamples, gain);
            }
            else if (target >= VQOutputTarget::auxStereoOutput (1) &&
                     target <= VQOutputTarget::auxStereoOutput (VQOutputTarget::numAuxStereoOutputs) &&
                     hostChannels >= auxChannel (target) + 2)
            {
                host.addFrom (auxChannel (target), hostStart, *bus, 0, 0, numSamples, gain);
                host.addFrom (auxChannel (target) + 1, hostStart, *bus, 1, 0, numSamples, gain);
            }
        }
    }
}
