/*
 * Renders a looped and an unlooped zone through the loader in short reads and compares every frame
 * with one direct read of the same zone state.
 */
#include "engine/streaming/VQSampleLoader.h"
#include "engine/streaming/VQZoneStreamSource.h"
#include "support/VQTestWaveFiles.h"
#include "support/VQTestZoneRig.h"

#include <gtest/gtest.h>

#include <thread>

// A note streams its zone from the preload and then from the disk; wherever the preload ends,
// inside or after a crossfaded loop, the loader must deliver the frames a single read gives.
TEST (VQZoneStreamSource, loaderPlaysThePreloadThenTheStreamWithoutASeam)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <sample path="loop.wav" start="50" loopStart="400" loopEnd="1399" loopCrossfade="300"/>
        <sample path="loop.wav" start="50" loopEnabled="0"/>
      </group></groups></Vantelmorrick>)");
    // The rig names the preset folder, so the file is written after the rig exists and before a
    // zone is loaded from it.
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("loop.wav"), 2, 3000, 44100.0);
    const auto pool = std::make_shared<VQRefillPool> (2);

    for (int zoneIndex : { 0, 1 })
    {
        auto& zone = rig.load (rig.zone (0, zoneIndex));
        // The loop ends at frame 1399: a preload of 700 stops inside it, 2000 reaches past it, and
        // 0 leaves nothing preloaded.
        for (const int preloadFrames : { 0, 700, 2000 })
        {
            SCOPED_TRACE ("zone " + juce::String (zoneIndex) + ", preload " + juce::String (preloadFrames));
            ASSERT_TRUE (zone.setPreloadSize (preloadFrames).wasOk());

            VQZoneStreamSource source;
            source.setState (zone.retainState());
            const auto total = 5000;
            juce::AudioBuffer<float> expected (2, total);
            expected.clear();
            // Reading starts at frame 50, so the unlooped zone has 3000 - 50 = 2950 frames left.
            source.getState()->readLooped (expected, zoneIndex == 0 ? total : 2950, 50);

            VQSampleLoader loader (pool);
            // The reads below follow each other without a pause, so the loader has to wait for its
            // refills if no underrun is to be counted.
            loader.setWaitsForRefills (true);
            loader.setBufferSize (512);
            loader.start (source);

            const auto frames = zoneIndex == 0 ? total : 2950;
            juce::AudioBuffer<float> out (2, frames);
            for (int done = 0; done < frames; done += 100)
                loader.read (out, done, juce::jmin (100, frames - done), 50 + done);

            for (int k = 0; k < frames; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (out.getSample (ch, k), expected.getSample (ch, k)) << "frame " << k;
            EXPECT_EQ (loader.getUnderrunCount(), 0);

            // The shared pool outlives this loader, so the round ends only when no refill is in
            // flight, before loader and source are destroyed.
            loader.clear();
            while (loader.isRefillInFlight())
                std::this_thread::yield();
        }
    }
}
