/*
 * Checks both directions of the link between the host's parameters and the preset tree. Loading a
 * preset hands the slots after the two main parameters to the controls of the first tab, and each
 * slot then takes its name, range and value from its control. A write from a host thread reaches
 * the main volume and tuning at once and the tree later, when the message loop runs; an edit in
 * the tree moves the parameter. Several tests also look at the undo history, which automation must
 * leave empty while a move on the message thread fills it.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQAudioParameterFloat.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQInstrument.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFolders.h"

#include <cmath>
#include <thread>

namespace
{
// Only the first tab varies; the second holds one control in each preset, which should get no
// slot. The file name is fixed, so a second call in the same folder replaces the first preset.
juce::File writePreset (const VQTestFolders& scratch, const juce::String& tabChildren,
                        const juce::String& groupsAttributes = {})
{
    return VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"),
                                 "<Vantelmorrick><ui><tab>" + tabChildren + "</tab><tab><control/></tab></ui>" +
                                     "<groups " + groupsAttributes + "/></Vantelmorrick>");
}

juce::String nameOf (VQAudioProcessor& p, int index)
{
    return p.getHostParameter (index).getName (100);
}
} // namespace

TEST (VQHostParameters, createsMainVolumeMainTuningAndThirtyTwoSlots)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    const auto& parameters = rig.processor.getParameters();
    ASSERT_EQ (parameters.size(), 34);
    auto& volume = rig.processor.getHostParameter (0);
    EXPECT_EQ (volume.getName (100), "Main Volume");
    EXPECT_EQ (volume.paramID, "mainVolume");
    EXPECT_EQ (volume.getLabel(), "dB");
    EXPECT_EQ (volume.get(), 1.0f);
    const juce::AudioProcessorParameter& hosted = volume; // as a host sees it
    EXPECT_EQ (hosted.getText (volume.convertTo0to1 (1.0f), 100).getFloatValue(), 0.0f);
    EXPECT_EQ (hosted.getText (0.0f, 100).getFloatValue(), -100.0f);
    EXPECT_EQ (hosted.getText (0.0f, 2), "-1") << "cut to what the host asks for";
    // A gain of 0.5 is 20 * log10 (0.5), or -6.0206 dB.
    EXPECT_NEAR (hosted.getValueForText ("-6.0206"), volume.convertTo0to1 (0.5f), 1e-5);
    EXPECT_EQ (hosted.getValueForText ("-100"), 0.0f);
    EXPECT_EQ (rig.processor.getHostParameter (1).paramID, "mainTuning");
    EXPECT_EQ (rig.processor.getHostParameter (2).paramID, "param000");
    EXPECT_EQ (rig.processor.getHostParameter (33).paramID, "param031");
    EXPECT_EQ (nameOf (rig.processor, 33), "param031") << "never an empty title";
    EXPECT_EQ (volume.getName (0), "");
    EXPECT_EQ (volume.getName (4), "Main");
    // An index past the 34 parameters gives an invalid tree instead of failing.
    EXPECT_FALSE (rig.processor.getHostParameterMapping (40).tree.isValid());
}

TEST (VQHostParameters, handsOutSlotsToTheFirstTabsKnobsAndPadsInOrder)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (
        rig.open (writePreset (scratch, R"(<labeled-knob value="0.25"/><label/><xyPad xValue="0.5" yValue="0.75"/>
        <control label="Cutoff" parameterName="cut" valueType="integer" minValue="1" maxValue="8" value="3"/>
        <labeledKnob parameterName="Drive" type="musical_time" value="4"/>
        <control valueType="float" minValue="5" maxValue="5"/>)")));
    auto& p = rig.processor;

    // An unnamed knob is called after its host index plus one, so index 2 reads 3 and index 7
    // reads 8. The label element takes no slot. The pad takes two, one for each axis, and shows
    // both under one number.
    EXPECT_EQ (nameOf (p, 2), "Parameter 3");
    EXPECT_EQ (nameOf (p, 3), "Parameter 2 X");
    EXPECT_EQ (nameOf (p, 4), "Parameter 2 Y");
    EXPECT_EQ (nameOf (p, 5), "Cutoff") << "the label comes before the parameter name";
    EXPECT_EQ (nameOf (p, 6), "Drive");
    EXPECT_EQ (nameOf (p, 7), "Parameter 8");
    EXPECT_EQ (nameOf (p, 8), "param006") << "other tabs get no slot";
    EXPECT_EQ (p.getHostParameterMapping (3).property, VQIds::xValue);
    EXPECT_EQ (p.getHostParameterMapping (4).property, VQIds::yValue);
    EXPECT_EQ (p.getHostParameterMapping (5).property, VQIds::value);
    EXPECT_FALSE (p.getHostParameterMapping (8).tree.isValid());

    // Each slot shows its control's value at once, in the control's own range.
    EXPECT_FLOAT_EQ (p.getHostParameter (2).get(), 0.25f);
    EXPECT_FLOAT_EQ (p.getHostParameter (4).get(), 0.75f);
    auto& integer = p.getHostParameter (5);
    EXPECT_EQ (integer.range.start, 1.0f);
    EXPECT_EQ (integer.range.end, 8.0f);
    EXPECT_EQ (integer.range.interval, 1.0f);
    EXPECT_EQ (integer.get(), 3.0f);
    EXPECT_EQ (p.getHostParameter (6).range.end, 20.0f);
    EXPECT_EQ (p.getHostParameter (6).get(), 4.0f);
    // The control asks for 5 to 5. A range of no width could not be mapped to the host's 0 to 1.
    EXPECT_GT (p.getHostParameter (7).range.end, p.getHostParameter (7).range.start) << "never an empty range";

    // A value tree is a handle on shared data, so these writes edit the loaded preset itself.
    // Without the interval of 1 the value 6.5 is kept and not rounded.
    auto cutoff = p.getHostParameterMapping (5).tree;
    cutoff.setProperty (VQIds::valueType, "float", nullptr);
    EXPECT_EQ (integer.range.interval, 0.0f);
    cutoff.setProperty (VQIds::value, 6.5, nullptr);
    EXPECT_FLOAT_EQ (integer.get(), 6.5f);
}

TEST (VQHostParameters, aPadNeedsTwoFreeSlotsAndLeftoverSlotsAreCleared)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    juce::String knobs;
    for (int i = 0; i < 31; ++i)
        knobs << "<control/>";
    // Thirty-one knobs take indices 2 to 32, which leaves only 33 and so no room for the pad's
    // pair.
    ASSERT_TRUE (rig.open (writePreset (scratch, knobs + "<xyPad label=\"Pad\"/><control label=\"Last\"/>")));
    EXPECT_EQ (nameOf (rig.processor, 32), "Parameter 33");
    EXPECT_EQ (nameOf (rig.processor, 33), "Last") << "a knob after a skipped pad takes the last slot";

    ASSERT_TRUE (rig.open (writePreset (scratch, "<control/>")));
    EXPECT_EQ (nameOf (rig.processor, 3), "param001");
    EXPECT_EQ (rig.processor.getHostParameter (3).get(), 0.0f);
    EXPECT_FALSE (rig.processor.getHostParameterMapping (33).tree.isValid());
}

TEST (VQHostParameters, aSlotTakesTheLoadedValueWithoutWritingItBack)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePreset (scratch, R"(<control valueType="integer" maxValue="10" value="2.4"/>)",
                                        R"(volume="-6 dB" globalTuning="3")")));
    auto& p = rig.processor;
    // The integer range rounds 2.4 to 2, and -6 dB is a gain of about 0.501. Neither converted
    // form may appear in the tree.
    EXPECT_EQ (p.getHostParameter (2).get(), 2.0f);
    EXPECT_NEAR (p.getHostParameter (0).get(), 0.5f, 0.01f);
    EXPECT_EQ (p.getHostParameter (1).get(), 3.0f);
    // A write back could come through the message queue, so the queue is emptied before the tree
    // is read.
    ASSERT_TRUE (VQRunPostedMessages());
    EXPECT_EQ (p.getInstrument().getUiTree().getChild (0).getChild (0)[VQIds::value].toString(), "2.4");
    EXPECT_EQ (p.getInstrument().getGroupsTree()[VQIds::volume].toString(), "-6 dB");
    EXPECT_FALSE (p.getUndoManager().canUndo());
}

TEST (VQHostParameters, hostWritesReachTheTreeOnTheMessageThreadAndTheSoundAtOnce)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writePreset (scratch, R"(<control value="0.1"/>)")));
    auto& p = rig.processor;
    const auto groups = p.getInstrument().getGroupsTree();

    // On the message thread, as an editor's slider would.
    p.getHostParameter (0).setValueNotifyingHost (0.5f);
    // The gain is four times the host's value: 0.5 gives 2.0 here and 0.25 gives 1.0 below.
    EXPECT_EQ ((double) groups[VQIds::volume], 2.0);
    EXPECT_TRUE (p.getUndoManager().canUndo());

    // From a host thread: the engine hears it before the tree has it.
    std::thread host (
        [&p]
        {
            p.getHostParameter (0).setValueNotifyingHost (0.25f);
            p.getHostParameter (1).setValueNotifyingHost (p.getHostParameter (1).convertTo0to1 (12.0f));
            p.getHostParameter (2).setValueNotifyingHost (0.8f);
        });
    host.join();
    // The message loop has not run since the thread started, so these values came straight from
    // the host's writes.
    EXPECT_EQ (p.getInstrument().getMasterVolume(), 1.0f);
    EXPECT_EQ (p.getInstrument().getGlobalTuning(), 12.0f);

    const auto control = p.getInstrument().getUiTree().getChild (0).getChild (0);
    // The slot written last is the one waited for; volume and tuning must have arrived by then.
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return (double) control[VQIds::value] > 0.79; }));
    EXPECT_EQ ((double) groups[VQIds::volume], 1.0);
    EXPECT_EQ ((double) groups[VQIds::globalTuning], 12.0);
    EXPECT_FLOAT_EQ (p.getHostParameter (2).get(), 0.8f);

    // An edit in the tree moves the parameter.
    auto editable = groups;
    editable.setProperty (VQIds::volume, "0 dB", nullptr);
    EXPECT_FLOAT_EQ (p.getHostParameter (0).get(), 1.0f);
}

// Automation reaches a bound knob as plain writes, and so do the writes its bindings make; a user's
// move of the knob stays one undo step, bindings included.
TEST (VQHostParameters, automatingABoundKnobLeavesTheUndoHistoryAlone)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <ui><tab><labeled-knob value="1" minValue="0" maxValue="1">
          <binding level="group" type="amp" groupIndex="0" parameter="AMP_VOLUME"/></labeled-knob></tab></ui>
        <groups><group/></groups></Vantelmorrick>)")));
    auto& p = rig.processor;
    auto& undo = p.getUndoManager();
    ASSERT_TRUE (VQRunPostedMessages());
    // An empty history lets canUndo below speak for the automation alone.
    undo.clearUndoHistory();
    auto knob = p.getInstrument().getUiTree().getChild (0).getChild (0);
    const auto group = p.getInstrument().getGroupsTree().getChild (0);
    const auto loadedVolume = group[VQIds::modVolume].toString();

    std::thread host (
        [&p]
        {
            for (int i = 1; i <= 100; ++i)
                p.getHostParameter (2).setValueNotifyingHost ((float) i / 200.0f);
        });
    host.join();
    // The hundred writes end at 100 / 200. Only that final value is waited for, not the steps in
    // between.
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return std::abs ((double) knob[VQIds::value] - 0.5) < 1.0e-6; }));
    const auto automatedVolume = group[VQIds::modVolume].toString();
    EXPECT_NE (automatedVolume, loadedVolume) << "the binding follows the automation";
    EXPECT_FALSE (undo.canUndo());

    // Opens a step that takes in both the knob's write and the one its binding makes, so a single
    // undo returns both to the automated state.
    undo.beginNewTransaction();
    knob.setProperty (VQIds::value, 0.9, &undo);
    EXPECT_NE (group[VQIds::modVolume].toString(), automatedVolume);
    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ ((double) knob[VQIds::value], 0.5);
    EXPECT_EQ (group[VQIds::modVolume].toString(), automatedVolume);
    EXPECT_FALSE (undo.canUndo());
}
