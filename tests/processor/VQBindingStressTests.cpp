/*
 * Runs the processor from two threads at once: one renders a fixed number of blocks from generated
 * MIDI, while the test's own thread edits the preset tree, applies a binding and delivers
 * messages. The atomic block counter ties them together: the audio thread raises it after each
 * block, and the editing loop waits for it between edits and ends when it reaches the full count.
 * The totals are judged only after the audio thread has been joined.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQMidiPreprocessor.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQInstrument.h"
#include "support/VQAllocationCounter.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <atomic>
#include <thread>

// A minute of audio with controller sweeps that move the volume and the pan, keys that start and
// stop note sequences and a controller that stops them all, while the message thread makes the
// queued tree writes, edits the MIDI bindings and the sequences (both published anew) and starts
// sequences as a panel control would. Run under the thread sanitizer as well; once warmed up the
// audio thread must not allocate through any of it.
TEST (VQBindingStress, rendersAMinuteOfSweepsAndSequencesWhileTheMessageThreadEdits)
{
    VQTestFolders scratch;
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 48000.0, 48000), 48000.0);
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <groups><group><sample path="a.wav" rootNote="69" loopEnabled="true" loopEnd="48000" release="0.01"/>
        </group></groups>
        <midi>
          <cc number="7"><binding level="instrument" type="amp" parameter="AMP_VOLUME" translation="linear"
                                  translationOutputMin="0" translationOutputMax="1"/></cc>
          <cc number="10"><binding level="instrument" type="amp" parameter="PAN" translation="linear"
                                   translationOutputMin="-100" translationOutputMax="100"/>
                          <binding level="instrument" type="note_sequence" seqIndex="0" parameter="RATE"
                                   translation="linear" translationOutputMin="1" translationOutputMax="8"/></cc>
          <cc number="20"><binding level="instrument" type="amp" parameter="ALL_NOTES_OFF"/></cc>
          <note note="36-47" swallowNotes="true">
            <binding level="instrument" type="note_sequence" seqIndex="0" seqLoopMode="random"/>
            <binding level="instrument" type="note_sequence" seqIndex="1" seqLoopMode="forward"/>
          </note>
        </midi>
        <noteSequences>
          <sequence length="4" rate="4"><note position="0" note="60"/><note position="2" note="67" length="3"/></sequence>
          <sequence length="3" rate="8"><note position="1" note="72"/></sequence>
        </noteSequences>
      </Vantelmorrick>)");

    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));
    constexpr int blockSize = 256;
    // 60 * 48000 / 256 is exactly 11250 blocks, rendered as fast as the thread can and not in real
    // time.
    constexpr long minuteOfBlocks = 60L * 48000 / blockSize;
    rig.processor.prepareToPlay (48000.0, blockSize);

    std::atomic<long> blocks{ 0 }, audioAllocations{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            // The fixed seed repeats the same notes in each run; how the two threads interleave
            // still varies.
            juce::Random random (15); // seed printed below
            for (long b = 0; b < minuteOfBlocks; ++b)
            {
                midi.clear();
                // Controller 7 climbs by one per block and wraps after 128 blocks, about 0.68
                // seconds of audio; controller 10 climbs by three, going from 126 to 1.
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (int) (b % 128)), 0);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 10, (int) ((b * 3) % 128)), 17);
                if (b % 40 == 0)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 99);
                for (int e = 0; e < 3; ++e)
                {
                    // Gives 36 to 65: notes up to 47 drive the sequences and are swallowed, the
                    // rest reach the sampler as ordinary notes.
                    const auto note = 36 + random.nextInt (30);
                    midi.addEvent (random.nextBool() ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 90)
                                                     : juce::MidiMessage::noteOff (1, note),
                                   random.nextInt (blockSize));
                }
                // Made after the MIDI has been filled in, so the allocations of that step are left
                // out.
                const VQAllocationCounter counter;
                rig.processor.processBlock (buffer, midi);
                // The framework allocates at its first events.
                const auto counted = counter.allocations() + counter.frees();
                if (b >= 16)
                    audioAllocations += counted;
                ++blocks;
            }
        });
    SCOPED_TRACE ("seed 15");

    // A ValueTree refers to shared data, so the edits below change the preset the processor is
    // using.
    auto midiTree = rig.processor.getPresetTree().getChildWithName (VQIds::midi);
    auto sequences = rig.processor.getPresetTree().getChildWithName (VQIds::noteSequences);
    auto& instrument = rig.processor.getInstrument();
    VQBinding panelStart (instrument);
    panelStart.parse (juce::ValueTree::fromXml (
        R"(<binding level="instrument" type="note_sequence" seqIndex="1" seqTriggerBehavior="on"/>)"));
    for (int step = 0; blocks.load() < minuteOfBlocks; ++step)
    {
        // The sweeps keep queuing writes; without draining at each step they could pile up and be
        // dropped, which the last check forbids.
        rig.processor.getMidiBindingHost().drainQueuedWrites();
        switch (step % 4)
        {
            case 0:
                // Only steps divisible by four get here, so step % 8 is 0 or 4 and the note
                // mapping is switched off and on in turn.
                midiTree.getChildWithName (VQIds::note).setProperty (VQIds::enabled, step % 8 != 0, nullptr);
                break;
            case 1:
                // Steps 1, 5, 9, 13 and 17 give lengths 4, 3, 7, 6 and 5, then the cycle repeats.
                sequences.getChild (1).setProperty (VQIds::length, 3 + step % 5, nullptr);
                break;
            case 2:
                instrument.applyBinding (panelStart, 1.0, 0.0f, 1.0f, BindingSource::control, 0);
                break;
            case 3:
                ASSERT_TRUE (VQRunPostedMessages());
                break;
        }
        // Lets about eight blocks pass between edits. The cap below matters at the end: from 11245
        // the target would be 11253, which is never reached.
        const auto target = blocks.load() + 8;
        ASSERT_TRUE (
            VQRunMessageLoopUntil ([&] { return blocks.load() >= juce::jmin (target, minuteOfBlocks); }, 120000));
    }
    // After the join no block is running, so the last queued writes can be drained and the totals
    // are final.
    audio.join();
    rig.processor.getMidiBindingHost().drainQueuedWrites();

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (rig.processor.getMidiPreprocessor().takeDroppedWrites(), 0);
}
