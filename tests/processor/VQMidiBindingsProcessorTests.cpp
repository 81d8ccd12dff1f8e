#include <gtest/gtest.h>

#include "engine/zones/VQGroup.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQInstrument.h"
#include "support/VQAllocationCounter.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <array>
#include <vector>

namespace
{
constexpr double sampleRate = VQBlockPlayer::sampleRate;
constexpr int blockSize = VQBlockPlayer::blockSize;

using BlockPlayer = VQBlockPlayer;

float peak (const juce::AudioBuffer<float>& block, int from, int to)
{
    return block.getMagnitude (0, from, to - from);
}

juce::File writePreset (const VQTestFolders& scratch, const char* midiXml)
{
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, sampleRate, 48000),
                           sampleRate);
    return VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"),
                                 juce::String (R"(<Vantelmorrick><groups><group>
          <sample path="a.wav" rootNote="69" loNote="0" hiNote="127" loopEnabled="true" loopStart="0"
                  loopEnd="48000" attack="0" release="0.01"/></group></groups>)") +
                                     midiXml + "</Vantelmorrick>");
}
} // namespace

TEST (VQMidiBindingsThroughProcessor, controllerMovesTheLevelInTheSameBlock)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePreset (scratch, R"(<midi><cc number="7">
        <binding level="instrument" type="amp" parameter="AMP_VOLUME" translation="linear"
                 translationOutputMin="0" translationOutputMax="1"/></cc></midi>)")));
    BlockPlayer player (rig.processor);

    player.play ({ { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } });
    const auto before = player.play();
    ASSERT_GT (peak (before, 0, blockSize), 0.1f);

    // The master gain ramps over 64 samples; the rest of this very block is silent.
    const auto silenced = player.play ({ { 0, juce::MidiMessage::controllerEvent (1, 7, 0) } });
    EXPECT_LT (peak (silenced, 128, blockSize), 1.0e-4f);
    const auto restored = player.play ({ { 0, juce::MidiMessage::controllerEvent (1, 7, 127) } });
    EXPECT_NEAR (peak (restored, 128, blockSize), peak (before, 0, blockSize), 0.02f);

    // The preset follows once the message thread has made the queued writes, outside the undo history.
    const auto groups = rig.processor.getPresetTree().getChildWithName (VQIds::groups);
    rig.processor.getMidiBindingHost().drainQueuedWrites();
    EXPECT_EQ ((double) groups[VQIds::volume], 1.0);
    EXPECT_FALSE (rig.processor.getUndoManager().canUndo());
}

TEST (VQMidiBindingsThroughProcessor, swallowedKeysAreSilentAndFireTheirBindings)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePreset (scratch, R"(<midi><note note="60-61" swallowNotes="true">
        <binding level="midi" type="note" midiElementIndex="1" parameter="ENABLED" translation="fixed_value"
                 translationValue="0"/>
        <binding level="instrument" type="amp" parameter="PAN" translation="fixed_value" translationValue="-50"/>
        </note><note note="70"/></midi>)")));
    BlockPlayer player (rig.processor);

    const auto swallowed = player.play ({ { 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    EXPECT_LT (peak (swallowed, 0, blockSize), 1.0e-6f);
    EXPECT_FALSE (player.sentNote (60));
    EXPECT_FLOAT_EQ (rig.processor.getInstrument().getGlobalPan(), -0.5f); // at once, on the audio thread
    player.play ({ { 0, juce::MidiMessage::noteOff (1, 60) } });
    EXPECT_FALSE (player.sentNote (60));

    const auto played = player.play ({ { 0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) } });
    EXPECT_GT (peak (played, 0, blockSize), 0.05f);
    EXPECT_TRUE (player.sentNote (62));

    // The first write makes the instrument read its MIDI maps again; the writes after it still land.
    rig.processor.getMidiBindingHost().drainQueuedWrites();
    const auto& tree = rig.processor.getPresetTree();
    EXPECT_EQ (tree.getChildWithName (VQIds::midi).getChild (1)[VQIds::enabled], juce::var (false));
    EXPECT_EQ (tree.getChildWithName (VQIds::groups)[VQIds::globalPan].toString(), "-50");
}

namespace
{
// Two groups over the same sine: group 0 plays keys 0-63, group 1 (tagged "lead") keys 64-127.
juce::File writeTwoGroupPreset (const VQTestFolders& scratch, const juce::String& midiXml)
{
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, sampleRate, 48000),
                           sampleRate);
    const juce::String zone (R"(path="a.wav" rootNote="69" loopEnabled="true" loopStart="0" loopEnd="48000"
                                attack="0" release="0.01")");
    return VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"),
                                 "<Vantelmorrick><groups><group><sample " + zone +
                                     R"( loNote="0" hiNote="63"/></group><group tags="lead"><sample )" + zone +
                                     R"( loNote="64" hiNote="127"/></group></groups><midi>)" + midiXml +
                                     "</midi></Vantelmorrick>");
}
} // namespace

TEST (VQMidiBindingsThroughProcessor, controllersMoveAGroupsVolumeAndPanInTheSameBlock)
{
    struct Case
    {
        const char* name;
        const char* binding;
        int note;
        float leftAfter, rightAfter; // of the level before the controller
    };
    const Case cases[] = {
        { "volume by index", R"(groupIndex="1" parameter="AMP_VOLUME")", 69, 0.0f, 0.0f },
        { "other group untouched", R"(groupIndex="1" parameter="AMP_VOLUME")", 57, 1.0f, 1.0f },
        { "volume by tag", R"(tags="lead" parameter="AMP_VOLUME")", 69, 0.0f, 0.0f },
        // Constant-power pan from the centre (0.707 each side) to hard left.
        { "pan by index", R"(groupIndex="1" parameter="PAN" translationOutputMin="-100" translationOutputMax="100")",
          69, 1.414f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VQTestFolders scratch;
        VQProcessorRig rig;
        ASSERT_TRUE (rig.open (writeTwoGroupPreset (
            scratch, juce::String (R"(<cc number="20"><binding level="group" type="amp" translation="linear" )") +
                         c.binding + "/></cc>")));
        BlockPlayer player (rig.processor);

        player.play ({ { 0, juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 127) } });
        const auto before = player.play();
        ASSERT_GT (before.getMagnitude (0, 0, blockSize), 0.05f);

        // Gains ramp over 64 samples: from the third sub-block on the block has the new level.
        const auto after = player.play ({ { 0, juce::MidiMessage::controllerEvent (1, 20, 0) } });
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (after.getMagnitude (ch, 128, blockSize - 128),
                         before.getMagnitude (ch, 0, blockSize) * (ch == 0 ? c.leftAfter : c.rightAfter), 0.01f)
                << "channel " << ch;
    }
}

TEST (VQMidiBindingsThroughProcessor, aGroupVolumeSetByAControllerIsWrittenToThatGroupAlone)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writeTwoGroupPreset (scratch, R"(<cc number="20"><binding level="group" type="amp"
        groupIndex="1" parameter="AMP_VOLUME" translation="linear"/></cc>)")));
    BlockPlayer player (rig.processor);
    player.play ({ { 0, juce::MidiMessage::controllerEvent (1, 20, 0) } });
    rig.processor.getMidiBindingHost().drainQueuedWrites();

    const auto groups = rig.processor.getPresetTree().getChildWithName (VQIds::groups);
    EXPECT_FALSE (groups.getChild (0).hasProperty (VQIds::modVolume));
    EXPECT_EQ ((double) groups.getChild (1)[VQIds::modVolume], 0.0);
    EXPECT_EQ (rig.processor.getInstrument().getGroup (1)->getModVolume(), 0.0f) << "read back unchanged";
}

namespace
{
// One looping zone of constant level 0.5, so the rendered samples are the gains themselves, and
// the given modulators and MIDI bindings.
juce::File writeConstantPreset (const VQTestFolders& scratch, const juce::String& modulators,
                                const juce::String& midiXml)
{
    juce::AudioBuffer<float> level (1, 48000);
    juce::FloatVectorOperations::fill (level.getWritePointer (0), 0.5f, level.getNumSamples());
    VQTestAudio::writeWav (scratch.root.getChildFile ("level.wav"), level, sampleRate);
    return VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"),
                                 R"(<Vantelmorrick><groups><group><sample path="level.wav" rootNote="69"
                                     loopEnabled="true" loopStart="0" loopEnd="47999" attack="0" release="0.01"/>
                                   </group></groups><modulators>)" +
                                     modulators + "</modulators><midi>" + midiXml + "</midi></Vantelmorrick>");
}

float spread (const juce::AudioBuffer<float>& block, int from)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (0, from), blockSize - from);
    return range.getLength();
}
} // namespace

TEST (VQMidiBindingsThroughProcessor, controllersMoveRunningModulatorsInTheSameBlock)
{
    // A source at 0 leaves the group at a fifth of its volume.
    const juce::String groupVolume (R"(<binding level="group" type="amp" groupIndex="0" parameter="AMP_VOLUME"
        translation="linear" translationOutputMin="0.2" translationOutputMax="1"/>)");
    const auto onController = [] (const char* parameter, const char* translation)
    {
        return juce::String (R"(<cc number="21"><binding level="instrument" type="modulator" modulatorIndex="1" )") +
               "parameter=\"" + parameter + "\" " + translation + "/></cc>";
    };
    // Plays a held note, then controller 21 at the start of a block; returns that block.
    const auto playController =
        [] (VQProcessorRig& rig, const juce::File& preset, int controllerValue, float& levelBefore, float& spreadBefore)
    {
        EXPECT_TRUE (rig.open (preset));
        BlockPlayer player (rig.processor);
        player.play ({ { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } });
        const auto before = player.play();
        levelBefore = before.getMagnitude (0, 0, blockSize);
        spreadBefore = spread (before, 0);
        return player.play ({ { 0, juce::MidiMessage::controllerEvent (1, 21, controllerValue) } });
    };

    // A global LFO at 40 Hz swings the level; a square started afresh holds one level for a block.
    const struct
    {
        const char *trace, *parameter, *translation;
        int controllerValue;
        float flatness;
        const char *attribute, *written;
    } lfoCases[]{
        { "the amount: the swing stops", "MOD_AMOUNT", R"(translation="linear")", 0, 1.0e-4f, "modAmount", "0" },
        { "the shape: a square holds", "SHAPE", R"(translation="fixed_value" translationValue="square")", 100, 0.005f,
          "shape", "square" },
    };
    for (const auto& c : lfoCases)
    {
        SCOPED_TRACE (juce::String ("a global LFO's ") + c.trace);
        VQTestFolders scratch;
        VQProcessorRig rig;
        float before = 0.0f, swing = 0.0f;
        const auto after = playController (
            rig,
            writeConstantPreset (scratch,
                                 R"(<midiCC number="3" scope="voice"/><lfo frequency="40" shape="sine">)" +
                                     groupVolume + "</lfo>",
                                 onController (c.parameter, c.translation)),
            c.controllerValue, before, swing);
        ASSERT_GT (swing, 0.05f);
        EXPECT_LT (spread (after, 128), c.flatness);
        EXPECT_GT (after.getMagnitude (0, 128, blockSize - 128), 0.01f);

        rig.processor.getMidiBindingHost().drainQueuedWrites();
        const auto written = rig.processor.getInstrument().getModulatorsTree().getChild (1)[c.attribute];
        EXPECT_TRUE (written == juce::var (c.written)) << written.toString();
    }

    // A voice envelope held at sustain 1: the amount or the sustain at 0 drops the note to a fifth.
    for (const auto* parameter : { "MOD_AMOUNT", "ENV_SUSTAIN" })
    {
        SCOPED_TRACE (juce::String ("a voice envelope's ") + parameter);
        VQTestFolders scratch;
        VQProcessorRig rig;
        float before = 0.0f, swing = 0.0f;
        const auto after = playController (rig,
                                           writeConstantPreset (scratch,
                                                                R"(<midiCC number="3"/><envelope scope="voice"
                                                                    attack="0" decay="0" sustain="1" modAmount="1">)" +
                                                                    groupVolume + "</envelope>",
                                                                onController (parameter, R"(translation="linear")")),
                                           0, before, swing);
        ASSERT_GT (before, 0.05f);
        EXPECT_NEAR (after.getMagnitude (0, 128, blockSize - 128), before * 0.2f, 1.0e-3f);
    }
}

TEST (VQMidiBindingsThroughProcessor, velocityBindingsFireOnNoteOnsThatSound)
{
    VQTestFolders scratch;
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, sampleRate, 48000),
                           sampleRate);
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <groups><group><sample path="a.wav" rootNote="69" loopEnabled="true" loopEnd="48000"/>
          <effects><effect type="lowpass" frequency="1000"/></effects></group></groups>
        <midi><note note="50" swallowNotes="true"/>
          <velocity>
            <binding level="instrument" type="amp" parameter="PAN" translation="linear"
                     translationOutputMin="-100" translationOutputMax="100"/>
            <binding level="group" type="effect" groupIndex="0" effectIndex="0" parameter="FX_FILTER_FREQUENCY"/>
          </velocity></midi></Vantelmorrick>)")));
    auto& instrument = rig.processor.getInstrument();
    BlockPlayer player (rig.processor);

    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        float panAfter;
    };
    const Case cases[] = {
        { "a played note-on fires at once", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 1.0f },
        { "a note-off does not", juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), 1.0f },
        { "a velocity 0 note-on does not", juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0), 1.0f },
        { "a swallowed note does not", juce::MidiMessage::noteOn (1, 50, (juce::uint8) 1), 1.0f },
        { "the next played note does", juce::MidiMessage::noteOn (1, 62, (juce::uint8) 1), -1.0f + 2.0f / 127.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player.play ({ { 5, c.message } });
        EXPECT_NEAR (instrument.getGlobalPan(), c.panAfter, 1.0e-4f);
    }

    // The tree follows; the filter binding sets each note's own filter at its start and leaves the
    // preset's effect alone.
    rig.processor.getMidiBindingHost().drainQueuedWrites();
    EXPECT_NEAR ((double) instrument.getGroupsTree()[VQIds::globalPan], -100.0 + 200.0 / 127.0, 1.0e-3);
    const auto effect = instrument.getGroupsTree().getChild (0).getChildWithName (VQIds::effects).getChild (0);
    EXPECT_EQ (effect[VQIds::frequency].toString(), "1000");
}

// The MIDI stage's output, sequence notes and the on-screen keyboard's and wheels' events included,
// reaches MIDI out in the host's own buffer without growing it on the audio thread, however small
// the host made it.
TEST (VQMidiBindingsThroughProcessor, sequenceNotesReachMidiOutWithoutAllocating)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePreset (scratch, R"(<midi><cc number="20">
        <binding level="instrument" type="note_sequence" seqIndex="0" seqTriggerBehavior="on"
                 seqPlayerIdentifier="arp" seqLoopMode="forward"/></cc></midi>
        <noteSequences><sequence length="4" rate="16"><note position="0" note="60"/><note position="1" note="62"/>
          <note position="2" note="64"/><note position="3" note="65"/></sequence></noteSequences>)")));
    // The sampler listens on channel 5 only: the framework's note tracker reallocs at each note it
    // takes, and the sequence plays on channel 1.
    rig.processor.setMidiInputChannel (5);
    auto& p = rig.processor;
    p.setNonRealtime (true);
    p.enableMidiOutputForThisSession();
    p.prepareToPlay (sampleRate, blockSize);

    // One buffer for the whole run, as hosts keep theirs, sized by the host for one event.
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    const auto play = [&] (int controller, int hostNote = -1)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, 127), 0);
        if (hostNote >= 0) // on channel 1: shown on the keyboard, not played
            midi.addEvent (juce::MidiMessage::noteOn (1, hostNote, (juce::uint8) 90), 10);
        const VQAllocationCounter counter;
        p.processBlock (audio, midi);
        return counter.allocations() + counter.frees();
    };
    for (int b = 0; b < 8; ++b)
        play (1); // the framework allocates at its first events

    long allocations = 0;
    int notesOut = 0, keyboardNotesOut = 0, wheelMovesOut = 0;
    auto& keyboard = p.getKeyboardState();
    auto& wheels = p.getPitchBendModWheelState();
    for (int b = 0; b < 100; ++b)
    {
        // Several clicks and wheel moves per block, made on this (message) thread between blocks.
        for (int k = 0; k < 4; ++k)
        {
            keyboard.noteOn (1, 90 + k, 0.8f);
            keyboard.noteOff (1, 90 + k, 0.0f);
            wheels.setPitchBendFromWheel ((float) ((b * 4 + k) % 100) / 100.0f);
            wheels.setModWheelFromWheel ((float) ((b * 4 + k) % 90) / 100.0f);
        }
        allocations += play (b == 0 ? 20 : 1, 30 + b % 10);
        if (b % 10 == 9)
            p.getKeyboardEvents().showHostNotes();
        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            notesOut += message.isNoteOnOrOff() ? 1 : 0;
            keyboardNotesOut += message.isNoteOnOrOff() && message.getNoteNumber() >= 90 ? 1 : 0;
            wheelMovesOut += message.isPitchWheel() || message.isControllerOfType (1) ? 1 : 0;
        }
    }
    EXPECT_GT (notesOut, 20) << "the sequence plays to MIDI out";
    EXPECT_EQ (keyboardNotesOut, 100 * 8);
    for (int note = 30; note < 40; ++note)
        EXPECT_TRUE (keyboard.isNoteOn (1, note)) << "the host's note " << note << " shows on the keyboard";
    EXPECT_FALSE (keyboard.isNoteOn (1, 90)) << "the clicked keys are up again";
    EXPECT_GT (wheelMovesOut, 100 * 4);
    EXPECT_EQ (allocations, 0);
}

// Velocity bindings fire on note-ons only, yet a sequence one of them starts follows its key: the
// key's note-off stops it and releases its notes, and another key's sequence plays on.
TEST (VQMidiBindingsThroughProcessor, aVelocityBindingsSequenceStopsAtItsKeysNoteOff)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePreset (scratch, R"(<midi><velocity>
        <binding level="instrument" type="note_sequence" seqIndex="0" seqLoopMode="forward"
                 seqTransposeWithRootNote="60"/></velocity></midi>
        <noteSequences><sequence length="2" rate="64"><note position="0" note="72"/>
          <note position="1" note="73"/></sequence></noteSequences>)")));
    BlockPlayer player (rig.processor);

    // Key 62 plays notes 74 and 75, key 66 notes 78 and 79.
    std::array<bool, 128> sounding{};
    std::array<int, 128> started{};
    const auto play = [&] (std::initializer_list<std::pair<int, juce::MidiMessage>> events = {})
    {
        player.play (events);
        for (const auto m : player.lastMidiOut)
        {
            const auto message = m.getMessage();
            if (message.isNoteOn())
                ++started[(size_t) message.getNoteNumber()];
            if (message.isNoteOnOrOff())
                sounding[(size_t) message.getNoteNumber()] = message.isNoteOn();
        }
    };
    play ({ { 0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) },
            { 100, juce::MidiMessage::noteOn (1, 66, (juce::uint8) 100) } });
    for (int b = 0; b < 4; ++b)
        play();
    ASSERT_GT (started[74] + started[75], 2);
    ASSERT_GT (started[78] + started[79], 2);

    play ({ { 0, juce::MidiMessage::noteOff (1, 62) } });
    play();
    EXPECT_FALSE (sounding[74] || sounding[75]) << "the stopped sequence released its notes";
    const auto stoppedCount = started[74] + started[75];
    const auto runningCount = started[78] + started[79];
    for (int b = 0; b < 8; ++b)
        play();
    EXPECT_EQ (started[74] + started[75], stoppedCount);
    EXPECT_GT (started[78] + started[79], runningCount + 4);
}

namespace
{
// Starts a block on a thread of its own while the keyboard holds its lock (listeners are called
// with it held) and waits for it there: the block must finish without waiting for the lock.
struct BlockWhileKeyboardLocked final : juce::MidiKeyboardState::Listener
{
    explicit BlockWhileKeyboardLocked (VQAudioProcessor& p)
        : processor (p)
    {
    }

    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override
    {
        juce::Thread::launch (
            [this]
            {
                juce::AudioBuffer<float> audio (2, blockSize);
                juce::MidiBuffer midi;
                processor.processBlock (audio, midi);
                for (const auto m : midi)
                    sawClick = sawClick || m.getMessage().isNoteOn();
                rendered.signal();
            });
        // Bounded only so that a fault fails the test instead of hanging it; the test waits for the
        // block's end once the lock is let go.
        finishedUnderLock = rendered.wait (20000);
    }
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}

    VQAudioProcessor& processor;
    juce::WaitableEvent rendered{ true }; // stays signalled once the block is done
    bool finishedUnderLock = false;
    bool sawClick = false;
};
} // namespace

TEST (VQMidiBindingsThroughProcessor, blocksRenderWhileTheKeyboardHoldsItsLock)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePreset (scratch, "")));
    BlockPlayer player (rig.processor);
    auto& keyboard = rig.processor.getKeyboardState();

    BlockWhileKeyboardLocked locked (rig.processor);
    keyboard.addListener (&locked);
    keyboard.noteOn (1, 69, 0.8f);
    keyboard.removeListener (&locked);
    EXPECT_TRUE (locked.finishedUnderLock);
    locked.rendered.wait (-1);
    EXPECT_TRUE (locked.sawClick) << "the click made before the block reached it";
    EXPECT_GT (player.play().getMagnitude (0, 0, blockSize), 0.05f);
}
