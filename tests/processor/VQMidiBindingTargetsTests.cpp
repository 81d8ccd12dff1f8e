#include <gtest/gtest.h>

#include "processor/VQMidiBindingHost.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

namespace
{
constexpr int blockSize = VQBlockPlayer::blockSize;

// One looping 440 Hz sine over every key, in a group tagged "lead", with the given effects and
// bindings of controller 20. The zone sends to bus 1, which goes to the main output; with effects of
// the instrument it plays to the main output itself, whose own signal those effects process.
juce::File writePreset (const VQTestFolders& scratch, const juce::String& groupEffects, const juce::String& rootEffects,
                        const juce::String& busEffects, const juce::String& cc)
{
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"),
                           VQTestAudio::sine (440.0, VQBlockPlayer::sampleRate, 48000), VQBlockPlayer::sampleRate);
    return VQTestFolders::write (
        scratch.root.getChildFile ("p.vqpreset"),
        R"(<Vantelmorrick><tags><tag name="lead"/></tags><groups><group tags="lead">)" + groupEffects +
            R"(<sample path="a.wav" rootNote="69" loNote="0" hiNote="127" loopEnabled="true" loopStart="0"
                  loopEnd="48000" attack="0" release="0.01" output1Target=")" +
            (rootEffects.isEmpty() ? "BUS_1" : "MAIN_OUTPUT") + R"("/></group></groups>)" + "<effects>" + rootEffects +
            R"(</effects><buses><bus output1Target="MAIN_OUTPUT"><effects>)" + busEffects +
            R"(</effects></bus></buses><midi><cc number="20">)" + cc + "</cc></midi></Vantelmorrick>");
}

float level (const juce::AudioBuffer<float>& block, int from)
{
    return block.getMagnitude (0, from, blockSize - from);
}

// Rising zero crossings of the left channel in the samples from `from` on.
int risingCrossings (const juce::AudioBuffer<float>& block, int from)
{
    int count = 0;
    for (int i = from + 1; i < blockSize; ++i)
        count += block.getSample (0, i - 1) < 0.0f && block.getSample (0, i) >= 0.0f ? 1 : 0;
    return count;
}
} // namespace

// A controller moves each of these targets within its own block, and the tree write the message
// thread makes later reads back as the same sound (so both readers convert the value alike).
TEST (VQMidiBindingTargets, controllersActInTheirBlockAndTheTreeWriteKeepsTheSound)
{
    struct Case
    {
        const char* name;
        const char* groupEffects;
        const char* rootEffects;
        const char* busEffects;
        const char* binding;
        float maxRatio; // of the level before the controller; negative: at least that much louder
    };
    const Case cases[] = {
        { "instrument effect level", "", R"(<effect type="gain" level="0"/>)", "",
          R"(translation="linear" level="instrument" type="effect" effectIndex="0" parameter="LEVEL" translationOutputMin="-12" translationOutputMax="0")",
          0.6f },
        { "bus effect cutoff", "", "", R"(<effect type="lowpass" frequency="22000"/>)",
          R"(translation="linear" level="bus" busIndex="0" type="effect" effectIndex="0" parameter="FX_FILTER_FREQUENCY" translationOutputMin="60" translationOutputMax="500")",
          0.6f },
        { "bus effect switched off", "", "", R"(<effect type="gain" level="-6"/>)",
          R"(level="bus" busIndex="0" type="effect" effectIndex="0" parameter="ENABLED" translation="fixed_value" translationValue="0")",
          -1.5f },
        { "group effect level", R"(<effects><effect type="gain" level="0"/></effects>)", "", "",
          R"(translation="linear" level="group" groupIndex="0" type="effect" effectIndex="0" parameter="LEVEL" translationOutputMin="-12" translationOutputMax="0")",
          0.6f },
        { "bus volume", "", "", "",
          R"(translation="linear" level="bus" busIndex="0" type="amp" parameter="BUS_VOLUME" translationOutputMin="0" translationOutputMax="1")",
          0.6f },
        { "bus route volume", "", "", "",
          R"(translation="linear" level="bus" busIndex="0" type="amp" parameter="OUTPUT_1_VOLUME" translationOutputMin="0" translationOutputMax="1")",
          0.6f },
        { "tag volume", "", "", "",
          R"(translation="linear" level="tag" identifier="lead" type="amp" parameter="TAG_VOLUME" translationOutputMin="0" translationOutputMax="1")",
          0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VQTestFolders scratch;
        VQProcessorRig rig;
        const auto binding = "<binding " + juce::String (c.binding) + "/>";
        ASSERT_TRUE (rig.open (writePreset (scratch, c.groupEffects, c.rootEffects, c.busEffects, binding)));
        VQBlockPlayer player (rig.processor);

        player.play ({ { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } });
        player.play();
        const auto before = level (player.play(), 0);
        ASSERT_GT (before, 0.01f);

        // Gains ramp and filters settle over the first sub-blocks; the rest of the block shows the change.
        const auto moved = level (player.play ({ { 0, juce::MidiMessage::controllerEvent (1, 20, 64) } }), 256);
        if (c.maxRatio < 0.0f)
            EXPECT_GT (moved, before * -c.maxRatio) << "the quietening effect left the chain at once";
        else
            EXPECT_LT (moved, before * c.maxRatio);
        EXPECT_GT (moved, 0.0f);

        rig.processor.getMidiBindingHost().drainQueuedWrites();
        const auto afterWrite = level (player.play(), 0);
        EXPECT_NEAR (afterWrite, moved, moved * 0.03f) << "the tree write changed the sound again";
        EXPECT_FALSE (rig.processor.getUndoManager().canUndo());
    }
}

TEST (VQMidiBindingTargets, aControllerRetunesAGroupInItsBlock)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePreset (scratch, {}, {}, {}, R"(<binding level="group" groupIndex="0" type="amp"
        parameter="GROUP_TUNING" translation="linear" translationOutputMin="0" translationOutputMax="12"/>)")));
    VQBlockPlayer player (rig.processor);

    player.play ({ { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } });
    const auto before = risingCrossings (player.play(), 0); // 440 Hz: 4 or 5 in 512 samples
    EXPECT_NEAR (before, 4.7, 0.8);

    const auto octaveUp =
        risingCrossings (player.play ({ { 0, juce::MidiMessage::controllerEvent (1, 20, 127) } }), 64);
    EXPECT_NEAR (octaveUp, 880.0 * (blockSize - 64) / VQBlockPlayer::sampleRate, 1.0);

    rig.processor.getMidiBindingHost().drainQueuedWrites();
    const auto groups = rig.processor.getPresetTree().getChildWithName ("groups");
    EXPECT_EQ ((double) groups.getChild (0)["groupTuning"], 12.0);
    EXPECT_NEAR (risingCrossings (player.play(), 0), 880.0 * blockSize / VQBlockPlayer::sampleRate, 1.0);
}
