/*
 * Keeps one thread rendering random notes and controller values while the test's own thread edits
 * the loaded preset under it. The two share the processor, a stop flag and two counters. After
 * each edit the message loop runs until the render thread has finished twenty further blocks, so a
 * change is played on before the next one arrives. Once the render thread has been stopped and
 * joined, the totals tell whether a block allocated or freed memory and whether the zones are back
 * to the preset's own.
 */
#include <gtest/gtest.h>

#include "engine/voices/VQMPESampler.h"
#include "foundation/VQIdentifiers.h"
#include "support/VQAllocationCounter.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <atomic>
#include <thread>

namespace
{
juce::File writeStressPreset (const juce::File& folder)
{
    // One second of sound per file. Zone c carries a range of 1 to 127 for controller 1, so the
    // render thread's random values, 0 to 127, fall inside and outside it.
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        VQTestAudio::writeWav (folder.getChildFile (name), VQTestAudio::sine (440.0, 48000.0, 48000), 48000.0);
    return VQTestFolders::write (folder.getChildFile ("stress.vqpreset"), R"(<Vantelmorrick>
        <tags><tag name="two" polyphony="2"/></tags>
        <groups><group>
          <sample path="a.wav" rootNote="69" loopEnabled="true" loopStart="100" loopEnd="40000" tags="two"
                  release="0.02" output1Target="BUS_1"/>
          <sample path="b.wav" rootNote="60" loNote="70" hiNote="90" attack="0" release="0.01"/>
          <sample path="c.wav" rootNote="69" onLoCC1="1" onHiCC1="127"/>
        </group></groups>
        <buses><bus output1Target="MAIN_OUTPUT"/></buses>
      </Vantelmorrick>)");
}
} // namespace

// The audio thread renders notes and controller changes without pause while the message thread
// adds and removes zones, resizes the player pool, flips the engine mode and reloads the preset.
// Run under the thread sanitizer as well; the audio thread must not allocate through any of it.
TEST (VQEngineStress, rendersThroughZoneEditsPoolResizesModeFlipsAndReloads)
{
    VQTestFolders scratch;
    const auto preset = writeStressPreset (scratch.root);
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));
    constexpr int blockSize = 256;
    rig.processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop{ false };
    std::atomic<long> blocks{ 0 }, audioAllocations{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (99); // seed printed below
            while (! stop.load())
            {
                midi.clear();
                for (int e = 0; e < 6; ++e)
                {
                    const auto note = 55 + random.nextInt (36);
                    midi.addEvent (random.nextBool() ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)
                                                     : juce::MidiMessage::noteOff (1, note),
                                   random.nextInt (blockSize));
                }
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)),
                               random.nextInt (blockSize));
                if (blocks.load() < 8)
                {
                    // The framework's MIDI handling allocates once, at its first events.
                    rig.processor.processBlock (buffer, midi);
                }
                else
                {
                    // Built after the events are in the MIDI buffer, so the count covers
                    // processBlock alone and not the test's own addEvent calls.
                    const VQAllocationCounter counter;
                    rig.processor.processBlock (buffer, midi);
                    audioAllocations += counter.allocations() + counter.frees();
                }
                ++blocks;
            }
        });
    SCOPED_TRACE ("seed 99");

    auto& sampler = rig.processor.getSampler();
    const auto renderSome = [&]
    {
        // Blocks count once they are finished. If 100 are done here the wait ends at 120, and at
        // least 19 of those began after the edit.
        const auto target = blocks.load() + 20;
        return VQRunMessageLoopUntil ([&] { return blocks.load() >= target; }, 60000);
    };
    // Looked up at each use, since case 5 opens the preset again and a kept handle could point
    // into the earlier tree.
    const auto group = [&] { return rig.processor.getPresetTree().getChildWithName (VQIds::groups).getChild (0); };

    for (int step = 0; step < 48; ++step)
    {
        SCOPED_TRACE (step);
        switch (step % 6)
        {
            case 0:
                group().appendChild (juce::ValueTree (VQIds::sample, { { VQIds::path, "b.wav" } }), nullptr);
                VQWaitForLoaderToReachHere (rig.files);
                break;
            case 1:
                // The last child is the zone case 0 appended, so the group is back to three.
                group().removeChild (group().getNumChildren() - 1, nullptr);
                break;
            case 2:
                // Steps 2, 14, 26 and 38 shrink the pool to 6 voices; 8, 20, 32 and 44 grow it to
                // 64.
                sampler.setMaxVoices (step % 12 == 2 ? 6 : 64);
                break;
            case 3:
                sampler.setEngineMode (sampler.getEngineMode() == VQMPESampler::memoryMode ? VQMPESampler::streamingMode
                                                                                           : VQMPESampler::memoryMode);
                break;
            case 4:
                sampler.refreshTags();
                break;
            case 5:
                ASSERT_TRUE (rig.open (preset)); // applies the new engine mode as a load does
                break;
        }
        ASSERT_TRUE (VQRunPostedMessages());
        ASSERT_TRUE (renderSome());
    }

    stop = true;
    audio.join();
    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_GT (blocks.load(), 48 * 20);
    // Step 47 is a case 5, so the count is taken from a freshly opened preset.
    EXPECT_EQ (sampler.getNumSounds(), 3);
}
