/*
 * MIDI learn is driven here from preset file to written binding. A test opens a preset in a
 * processor rig, starts a learn for a knob or for the main tuning or volume, and renders a
 * controller message to teach it. What was learned reaches the MIDI tree on the message thread, so
 * teach pumps the loop until the learn is over before a test reads the tree. The bindings are then
 * checked as XML text, by looking up assignments, by undoing, or by the values the controller
 * moves.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "instrument/VQInstrument.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFolders.h"

namespace
{
// The tab's children are a button at 0, an image at 1, the knob at 2 and a control at 3.
// Controller 7 is already bound to the control, so its cc element takes index 0 and its first
// binding index 0; the indices expected in the tests build on both facts.
juce::File writePanelPreset (const VQTestFolders& scratch)
{
    return VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <ui><tab><button/><image/><labeled-knob minValue="0.2" maxValue="0.9"/><control/></tab></ui>
        <groups/><midi><cc number="7"><binding level="ui" type="control" position="3" parameter="VALUE"/></cc></midi>
      </Vantelmorrick>)");
}

// Plays one controller message through the processor as a host block would, then lets the
// message thread write what was learned.
testing::AssertionResult teach (VQProcessorRig& rig, int controllerNumber)
{
    // The taught value is 100 on channel 1. Tests that check where the target ends up rely on that
    // number.
    rig.render ({ { 0.0, juce::MidiMessage::controllerEvent (1, controllerNumber, 100) } }, 0.01);
    if (! VQRunMessageLoopUntil ([&] { return ! rig.processor.isMidiLearnActive(); }))
        return testing::AssertionFailure() << "the learn did not complete";
    return testing::AssertionSuccess();
}

// One line and no XML header keep the text free of layout, so it can be compared with a literal.
juce::String xmlOf (const juce::ValueTree& tree)
{
    return tree.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

TEST (VQMidiLearn, learningAControllerForAKnobWritesOneBindingAsOneUndoStep)
{
    // Declared before the rig, so it is destroyed after it and outlives the processor that opened
    // its files.
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePanelPreset (scratch)));
    auto& p = rig.processor;
    const auto midi = p.getInstrument().getMidiTree();
    const auto knob = p.getInstrument().getUiTree().getChild (0).getChild (2);
    // A ValueTree is a handle to shared data, so midi shows later changes, while this string keeps
    // the state from before the learn.
    const auto before = xmlOf (midi);
    EXPECT_EQ (p.getInstrument().findControlIndex (knob), 2);

    p.startMidiLearn (knob, VQAudioProcessor::learnControl);
    EXPECT_TRUE (p.isMidiLearnActive());
    ASSERT_TRUE (teach (rig, 74));
    ASSERT_EQ (midi.getNumChildren(), 2);
    // The output range is taken from the knob's own minValue and maxValue. The comparison is on
    // exact text, so attribute order and number formatting count too.
    EXPECT_EQ (xmlOf (midi.getChild (1)),
               R"(<cc number="74"><binding level="ui" type="control" parameter="VALUE" position="2")"
               R"( translation="linear" translationOutputMin="0.2" translationOutputMax="0.9"/></cc>)");

    p.startMidiLearn (knob, VQAudioProcessor::learnControl);
    ASSERT_TRUE (teach (rig, 74));
    EXPECT_EQ (midi.getChild (1).getNumChildren(), 1) << "a second learn adds nothing";

    const auto assigned = p.getMidiCcsForControl (VQAudioProcessor::learnControl, knob);
    ASSERT_EQ (assigned.size(), 1);
    EXPECT_EQ (assigned[0].ccIndex, 1);
    EXPECT_EQ (assigned[0].bindingIndex, 0);
    EXPECT_EQ (assigned[0].ccNumber, 74);

    // A single undo must reach back past the first learn, so the repeated learn may not leave a
    // step of its own on top.
    ASSERT_TRUE (p.getUndoManager().undo());
    EXPECT_EQ (xmlOf (midi), before) << "the whole learn is one step";
}

TEST (VQMidiLearn, learnsMainTuningAndVolumeAndRemovesAssignments)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePanelPreset (scratch)));
    auto& p = rig.processor;
    const auto groups = p.getInstrument().getGroupsTree();
    const auto midi = p.getInstrument().getMidiTree();

    p.startMidiLearn (groups, VQAudioProcessor::learnMainTuning);
    ASSERT_TRUE (teach (rig, 7));
    // Controller 7 has a cc element from the preset, so the new binding joins it at index 1,
    // behind the one for the control.
    const auto tuning = midi.getChild (0).getChild (1);
    EXPECT_EQ (xmlOf (tuning), R"(<binding level="instrument" type="amp" parameter="GLOBAL_TUNING")"
                               R"( translation="linear" translationOutputMin="-12.0" translationOutputMax="12"/>)");

    p.startMidiLearn (groups, VQAudioProcessor::learnMainVolume);
    ASSERT_TRUE (teach (rig, 7));
    // The preset's binding and the tuning hold indices 0 and 1, which puts the volume at 2.
    EXPECT_EQ (midi.getChild (0).getChild (2)[VQIds::parameter].toString(), "AMP_VOLUME");
    EXPECT_EQ (midi.getChild (0).getChild (2)[VQIds::translationOutputMax].toString(), "1");

    const auto control = p.getInstrument().getUiTree().getChild (0).getChild (3);
    const auto volume = p.getMidiCcsForControl (VQAudioProcessor::learnMainVolume, groups);
    ASSERT_EQ (volume.size(), 1);
    EXPECT_EQ (volume[0].bindingIndex, 2);
    // The control is found through the binding that came with the preset file; nothing was learned
    // for it.
    ASSERT_EQ (p.getMidiCcsForControl (VQAudioProcessor::learnControl, control).size(), 1);

    p.removeMidiMapping ({ 0, 9, 7 }); // no such binding
    p.removeMidiMapping (volume[0]);
    // Three bindings less one leaves two, so the call with index 9 must have removed nothing.
    EXPECT_EQ (midi.getChild (0).getNumChildren(), 2);
    EXPECT_TRUE (p.getMidiCcsForControl (VQAudioProcessor::learnMainVolume, groups).isEmpty());
}

// Bindings address a control by its place among all the tab's children, whatever their kind, so a
// learn records that place and the learned controller moves the knob it was taught for.
TEST (VQMidiLearn, aLearnedKnobIsAddressedByItsPlaceAmongAllTheTabsChildren)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <ui><tab><spacer/><labeled-knob minValue="0" maxValue="10"/><control/></tab></ui><groups/><midi/>
      </Vantelmorrick>)")));
    auto& p = rig.processor;
    const auto tab = p.getInstrument().getUiTree().getChild (0);
    const auto knob = tab.getChild (1);

    p.startMidiLearn (knob, VQAudioProcessor::learnControl);
    ASSERT_TRUE (teach (rig, 20));
    // Position 1 counts the spacer before the knob. Counting knobs and controls alone would give
    // 0.
    EXPECT_EQ (p.getInstrument().getMidiTree().getChild (0).getChild (0)[VQIds::position].toString(), "1");

    rig.render ({ { 0.0, juce::MidiMessage::controllerEvent (1, 20, 127) } }, 0.01);
    // The knob's value is written through a queue, so it is drained before the tree is read.
    // Controller value 127 is the top of the range and gives the knob's maximum, 10.
    p.getMidiBindingHost().drainQueuedWrites();
    EXPECT_EQ ((double) knob[VQIds::value], 10.0);
    EXPECT_FALSE (tab.getChild (2).hasProperty (VQIds::value));
}

TEST (VQMidiLearn, aCancelledLearnWritesNothing)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePanelPreset (scratch)));
    auto& p = rig.processor;
    const auto before = xmlOf (p.getInstrument().getMidiTree());
    p.startMidiLearn (p.getInstrument().getUiTree().getChild (0).getChild (3), VQAudioProcessor::learnControl);
    p.cancelMidiLearn();
    // The controller arrives after the cancel. The posted messages are then run and the apply step
    // is also called directly, so a leftover learn would show by either route.
    rig.render ({ { 0.0, juce::MidiMessage::controllerEvent (1, 20, 100) } }, 0.01);
    ASSERT_TRUE (VQRunPostedMessages());
    p.applyLearnedControllers();
    EXPECT_EQ (xmlOf (p.getInstrument().getMidiTree()), before);
}

TEST (VQMidiLearn, theTeachingMessageAlreadyMovesTheLearnedTarget)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePanelPreset (scratch)));
    auto& p = rig.processor;
    auto& instrument = p.getInstrument();
    const auto groups = instrument.getGroupsTree();

    // The teaching value is 100 of 0..127; controller 7 already had a binding of its own.
    p.startMidiLearn (groups, VQAudioProcessor::learnMainVolume);
    ASSERT_TRUE (teach (rig, 7));
    // The volume runs from 0 to 1, so 100 gives about 0.787, both in the instrument and in the
    // groups tree.
    EXPECT_NEAR (instrument.getMasterVolume(), 100.0f / 127.0f, 1.0e-5f);
    EXPECT_NEAR ((double) groups[VQIds::volume], 100.0 / 127.0, 1.0e-6);

    p.startMidiLearn (groups, VQAudioProcessor::learnMainTuning);
    ASSERT_TRUE (teach (rig, 74));
    // The tuning spans 24 from -12, so 100 gives -12 + 24 * 0.787, about 6.9.
    EXPECT_NEAR (instrument.getGlobalTuning(), -12.0f + 24.0f * 100.0f / 127.0f, 1.0e-4f);
}
