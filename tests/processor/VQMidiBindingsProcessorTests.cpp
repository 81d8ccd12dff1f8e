#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "instrument/VQInstrument.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Plays a processor block by block as a host does and keeps what each block sent to MIDI out.
struct BlockPlayer
{
    explicit BlockPlayer (VQAudioProcessor& p)
        : processor (p)
    {
        processor.setNonRealtime (true);
        processor.enableMidiOutputForThisSession();
        processor.prepareToPlay (sampleRate, blockSize);
    }

    juce::AudioBuffer<float> play (std::initializer_list<std::pair<int, juce::MidiMessage>> events = {})
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (const auto& [offset, message] : events)
            midi.addEvent (message, offset);
        processor.processBlock (block, midi);
        lastMidiOut = midi;
        return block;
    }

    bool sentNote (int note) const
    {
        for (const auto m : lastMidiOut)
            if (m.getMessage().isNoteOnOrOff() && m.getMessage().getNoteNumber() == note)
                return true;
        return false;
    }

    VQAudioProcessor& processor;
    juce::MidiBuffer lastMidiOut;
};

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
