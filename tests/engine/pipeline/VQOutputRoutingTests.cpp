/*
 * Checks the two stages of output routing on small buffers with known constant levels.
 * routePlayerOutput adds a player's stereo signal to an internal bus or straight to an auxiliary
 * host pair, and mixBusesToOutput then sums the buses into the host buffer by their settings. Bus
 * 0 collects the main output, so a player aimed there leaves the host silent until the mix.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQOutputRouting.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQFolderPathResolver.h"
#include "support/VQTestPresets.h"

#include <array>
#include <vector>

namespace
{
// Owns silent stereo buses together with the pointer array the routing functions take. The
// pointers refer to this object's own storage, so a copy would still point into the original.
struct Buses
{
    Buses()
    {
        for (auto& b : storage)
        {
            b.setSize (2, 16);
            b.clear();
        }
        for (size_t i = 0; i < storage.size(); ++i)
            pointers[i] = &storage[i];
    }
    std::array<juce::AudioBuffer<float>, VQOutputRouting::numBuses> storage;
    std::array<juce::AudioBuffer<float>*, VQOutputRouting::numBuses> pointers{};
};

// Channels of the buffer that carry anything.
std::vector<int> soundingChannels (const juce::AudioBuffer<float>& b)
{
    std::vector<int> channels;
    // Magnitude is an absolute peak, so the negative right channel counts as sounding too.
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        if (b.getMagnitude (ch, 0, b.getNumSamples()) > 0.0f)
            channels.push_back (ch);
    return channels;
}
} // namespace

TEST (VQOutputRouting, playerOutputsReachTheirBusOrHostPairOnly)
{
    const std::vector<float> left (16, 0.5f), right (16, -0.25f);

    struct Case
    {
        OutputTarget target;
        float gain;
        int hostChannels;
        // The bus expected to receive the signal, or -1 when every bus must stay silent.
        int bus;
        std::vector<int> hostSounding;
    };
    // Auxiliary output n uses host channels 2n and 2n + 1, so output 4 needs ten channels and is
    // dropped at eight. A gain of zero or below routes nothing.
    for (const auto& c :
         { Case{ VQOutputTarget::mainOutput, 1.0f, 2, 0, {} }, Case{ VQOutputTarget::bus (2), 1.0f, 2, 2, {} },
           Case{ VQOutputTarget::bus (16), 1.0f, 2, 16, {} },
           Case{ VQOutputTarget::auxStereoOutput (1), 1.0f, 4, -1, { 2, 3 } },
           Case{ VQOutputTarget::auxStereoOutput (4), 1.0f, 10, -1, { 8, 9 } },
           Case{ VQOutputTarget::auxStereoOutput (4), 1.0f, 8, -1, {} }, // host too small
           Case{ VQOutputTarget::auxStereoOutput (1), 1.0f, 2, -1, {} }, // not folded to main
           Case{ VQOutputTarget::mainOutput, 0.0f, 2, -1, {} }, Case{ VQOutputTarget::mainOutput, -1.0f, 2, -1, {} },
           Case{ VQOutputTarget::none, 1.0f, 2, -1, {} } })
    {
        SCOPED_TRACE (testing::Message() << "target " << c.target << " gain " << c.gain << " host " << c.hostChannels);
        Buses buses;
        juce::AudioBuffer<float> host (c.hostChannels, 16);
        host.clear();
        // Eight samples are written at 4 to 11, which leaves silence on both sides to show a wrong
        // start or length.
        VQOutputRouting::routePlayerOutput (left.data(), right.data(), 8, 4, 4, c.target, c.gain, host,
                                            buses.pointers.data());

        EXPECT_EQ (soundingChannels (host), c.hostSounding);
        // Checking every bus, not just the target, catches a signal that also leaks elsewhere.
        for (int b = 0; b < VQOutputRouting::numBuses; ++b)
            EXPECT_EQ (soundingChannels (buses.storage[(size_t) b]).size(), b == c.bus ? 2u : 0u) << "bus " << b;
        if (c.bus >= 0)
        {
            const auto& bus = buses.storage[(size_t) c.bus];
            EXPECT_FLOAT_EQ (bus.getSample (0, 3), 0.0f) << "adds start at the start sample";
            EXPECT_FLOAT_EQ (bus.getSample (0, 4), 0.5f * c.gain);
            EXPECT_FLOAT_EQ (bus.getSample (1, 11), -0.25f * c.gain);
            EXPECT_FLOAT_EQ (bus.getSample (1, 12), 0.0f);
        }
    }
}

TEST (VQOutputRouting, busesMixToTheMainAndAuxiliaryOutputsByTheirRoutes)
{
    const VQFolderPathResolver noFolders;
    // Bus 1 goes to the main output at half volume and to aux 2; bus 2 names a bus (ignored), a
    // route with volume 0 and an aux the 6-channel host does not have; bus 3 has volume -1.
    const VQAudioBusSetting bus1 (
        noFolders,
        VQTestPresets::fromXml (
            R"(<bus busVolume="0.5" output1Target="MAIN_OUTPUT" output2Target="AUX_STEREO_OUTPUT_2" output2Volume="2"/>)"));
    const VQAudioBusSetting bus2 (
        noFolders,
        VQTestPresets::fromXml (
            R"(<bus output1Target="BUS_3" output2Target="AUX_STEREO_OUTPUT_1" output2Volume="0" output3Target="AUX_STEREO_OUTPUT_3"/>)"));
    const VQAudioBusSetting bus3 (noFolders,
                                  VQTestPresets::fromXml (R"(<bus busVolume="-1" output1Target="MAIN_OUTPUT"/>)"));
    // Bus 0 has no settings entry, so index 0 here describes bus 1 and index 2 describes bus 3.
    const std::array<const VQAudioBusSetting*, 3> settings{ &bus1, &bus2, &bus3 };

    Buses buses;
    // Bus b holds b + 1 on the left and ten times that on the right: 1 and 10, 2 and 20, and so
    // on. A sum therefore tells which buses took part, and swapped channels show at once.
    for (int b = 0; b < 4; ++b)
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buses.storage[(size_t) b].getWritePointer (ch),
                                               (float) (b + 1) * (ch == 0 ? 1.0f : 10.0f), 16);

    juce::AudioBuffer<float> host (6, 16);
    host.clear();
    VQOutputRouting::mixBusesToOutput (host, 0, 16, buses.pointers.data(), settings.data(), (int) settings.size());

    EXPECT_FLOAT_EQ (host.getSample (0, 5), 1.0f + 0.5f * 2.0f) << "bus 0 at unity plus bus 1 at half";
    EXPECT_FLOAT_EQ (host.getSample (1, 5), 10.0f + 0.5f * 20.0f);
    EXPECT_FLOAT_EQ (host.getSample (2, 5), 0.0f) << "aux 1 (channels 2/3): bus 2's route has volume 0";
    // Bus volume and route volume multiply: bus 1 holds 2, and 2 x 0.5 x 2 gives 2.
    EXPECT_FLOAT_EQ (host.getSample (4, 5), 1.0f * 2.0f) << "bus 1 to aux 2 (channels 4/5) at 0.5 x 2";
    EXPECT_FLOAT_EQ (host.getSample (5, 5), 1.0f * 20.0f);
    // Channels 2 and 3 must stay silent, and bus 3 with its negative volume must not have altered
    // the main pair.
    EXPECT_EQ (soundingChannels (host), (std::vector<int>{ 0, 1, 4, 5 }));

    // A 2-channel host keeps the main output only.
    juce::AudioBuffer<float> stereo (2, 16);
    stereo.clear();
    VQOutputRouting::mixBusesToOutput (stereo, 0, 16, buses.pointers.data(), settings.data(), (int) settings.size());
    // Bus 0 gives 1 and bus 1 gives 2 x 0.5, while the auxiliary route finds no channels and is
    // left out.
    EXPECT_FLOAT_EQ (stereo.getSample (0, 0), 2.0f);
}
