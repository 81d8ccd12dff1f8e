#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "instrument/VQInstrument.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

namespace
{
constexpr double sampleRate = 48000.0;

// The level of a held, looped A4 once its attack is over.
double renderLevel (VQProcessorRig& rig)
{
    const auto out = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }, 0.3, sampleRate);
    const auto from = (int) (0.1 * sampleRate);
    return VQTestAudio::rms (out.getReadPointer (0) + from, out.getNumSamples() - from);
}
} // namespace

// The performance view only writes the knob's `value`; the instrument's tree listener must turn
// that into the group's volume, and the engine must play it.
TEST (VQPanelBindingsRender, aKnobBoundToAGroupsVolumeMakesItQuieter)
{
    const VQTestFolders scratch;
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, sampleRate, 48000),
                           sampleRate);
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <ui><tab><label/><labeled-knob value="1" minValue="0" maxValue="1">
          <binding level="group" type="amp" groupIndex="0" parameter="AMP_VOLUME"/></labeled-knob></tab></ui>
        <groups><group><sample path="a.wav" rootNote="69" loNote="0" hiNote="127" loopEnabled="true" loopStart="0"
                                loopEnd="47999" attack="0" release="0.01"/></group></groups>
      </Vantelmorrick>)");
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));

    const auto loud = renderLevel (rig);
    ASSERT_GT (loud, 0.1);

    auto knob = rig.processor.getInstrument().getUiTree().getChild (0).getChild (1);
    knob.setProperty (VQIds::value, 0.25, &rig.processor.getUndoManager());
    const auto quiet = renderLevel (rig);
    EXPECT_NEAR (quiet / loud, 0.25, 0.01);

    ASSERT_TRUE (rig.processor.getUndoManager().undo());
    EXPECT_NEAR (renderLevel (rig) / loud, 1.0, 0.01);
}
