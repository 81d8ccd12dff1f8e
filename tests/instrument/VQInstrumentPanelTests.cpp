/*
 * Loads small inline presets into an instrument and checks how its panel, bindings and trees
 * affect each other. Many cases follow one path: a write to a control's attribute in the preset
 * tree reaches the instrument, which runs that control's bindings, and their result appears as an
 * attribute of the groups element. The cached bindings of the first tab must follow edits of the
 * tree, and the undo history must record just the writes meant as edits. Further tests cover
 * bindings that write panel elements, the header setters and controller numbers.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "support/VQTestFolders.h"
#include "support/VQTestPresets.h"

namespace
{
// An instrument with an undo manager over a preset written inline.
struct PanelRig
{
    explicit PanelRig (const juce::String& xml)
        : preset (VQTestPresets::fromXml (xml))
    {
        instrument.loadFromTree (preset);
    }

    // Counts siblings from the first tab, so n = 1 is the second tab as long as nothing stands
    // between them in the ui element.
    juce::ValueTree tab (int n) const { return instrument.getUiTree().getChildWithName (VQIds::tab).getSibling (n); }
    juce::ValueTree groups() const { return instrument.getGroupsTree(); }

    juce::ValueTree preset;
    VQFolderPathResolver paths;
    juce::UndoManager undo;
    // Declared last because its initialiser uses paths, undo and preset. Members are built in
    // order of declaration and destroyed in reverse, so the instrument is also gone before them.
    VQInstrument instrument{ paths, &undo, preset };
};

juce::String presetWithTab (const juce::String& tabXml, const juce::String& more = {})
{
    return "<Vantelmorrick><ui><tab>" + tabXml + "</tab>" + more + "</ui><groups/></Vantelmorrick>";
}

// A binding that shows what reached it: the translated value lands in `groups@globalPan`.
const char* panBinding = R"(<binding level="instrument" type="amp" parameter="PAN"/>)";

juce::String fixedPan (int value)
{
    return R"(<binding level="instrument" type="amp" parameter="PAN" translation="fixed_value" translationValue=")" +
           juce::String (value) + "\"/>";
}

struct CountingListener : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        changes.add (property.toString());
    }
    juce::StringArray changes;
};
} // namespace

// The first tab holds label, foo, labeled-knob and button at places 0 to 3. Every child gets its
// place as sysIndex, the unknown foo included, and bindings are cached under that place, which is
// why the knob's are found at 2.
TEST (VQInstrumentPanel, buildNumbersTheFirstTabAndCachesOnlyKnobBindings)
{
    PanelRig rig (presetWithTab (R"(<label/><foo/><labeled-knob>)" + juce::String (panBinding) +
                                     R"(</labeled-knob><button><state>)" + panBinding + R"(</state></button>)",
                                 R"(<tab><control/></tab>)"));
    const auto tab = rig.tab (0);
    for (int p = 0; p < tab.getNumChildren(); ++p)
        EXPECT_EQ ((int) tab.getChild (p)[VQIds::sysIndex], p);
    EXPECT_FALSE (rig.tab (1).getChild (0).hasProperty (VQIds::sysIndex)) << "later tabs are not numbered";

    const auto knobBindings = rig.instrument.getControlBindings (2);
    ASSERT_EQ (knobBindings->size(), 1u);
    EXPECT_EQ (knobBindings->front().translation.inputMinimum, 0.0) << "a knob without a range has 0..1";
    EXPECT_EQ (knobBindings->front().translation.inputMaximum, 1.0);
    EXPECT_TRUE (rig.instrument.getControlBindings (3)->empty()) << "button states are read when they fire";

    // The lookups count panel elements only: `foo` shifts the knob's number but not its place.
    struct Case
    {
        int child, uiElementIndex, controlIndex;
    };
    // For the knob at child 2 the element index is 1, because foo is skipped, while its control
    // index is 2. foo itself has a control index but no element index, hence -1.
    for (const auto& c : { Case{ 0, 0, 0 }, Case{ 1, -1, 1 }, Case{ 2, 1, 2 }, Case{ 3, 2, 3 } })
    {
        SCOPED_TRACE (c.child);
        EXPECT_EQ (rig.instrument.getUiElementIndex (tab.getChild (c.child)), c.uiElementIndex);
        EXPECT_EQ (rig.instrument.findControlIndex (tab.getChild (c.child)), c.controlIndex);
        if (c.uiElementIndex >= 0)
        {
            EXPECT_EQ (rig.instrument.getUiElement (c.uiElementIndex), tab.getChild (c.child));
        }
    }
    // Three elements remain once foo is left out, so 3 is past the end and gives an invalid tree.
    EXPECT_FALSE (rig.instrument.getUiElement (3).isValid());
    EXPECT_EQ (rig.instrument.findControlIndex (rig.tab (1).getChild (0)), -1);

    PanelRig noTab ("<Vantelmorrick><ui><keyboard/></ui></Vantelmorrick>");
    EXPECT_TRUE (noTab.instrument.getBindingMaps().writerView()->controlBindings.empty());
    EXPECT_FALSE (noTab.instrument.getUiElement (0).isValid());
    EXPECT_EQ (noTab.instrument.getUiElementIndex (noTab.instrument.getUiTree().getChild (0)), -1);
}

// Writes one attribute per row and looks at globalPan. A pan that stays void shows that no binding
// fired, because the fresh rig of each row starts without that attribute.
TEST (VQInstrumentPanel, controlWritesFireTheirBindingsWithTheirRanges)
{
    // Maps the control's range onto 0..100, so the knob at 5 of 0..10 is halfway and writes 50.
    // The same binding in the highest button state gives 100.
    const auto linearPan = R"(<binding level="instrument" type="amp" parameter="PAN" translation="linear"
                                translationOutputMin="0" translationOutputMax="100"/>)";
    struct Case
    {
        const char* name;
        juce::String control;
        juce::Identifier property;
        double value;
        juce::var pan; // void: nothing fired
    };
    // The menu's value counts from 1 over all its children, labels included: 2 lands on the label
    // and fires nothing, 3 reaches the second option. The three different numbers make a slip by
    // one visible.
    const juce::String menu = "<menu>" + juce::String ("<option>") + fixedPan (10) + "</option><label>" +
                              fixedPan (20) + "</label><option>" + fixedPan (30) + "</option></menu>";
    const Case cases[]{
        { "knob 0..10 at 5", R"(<control minValue="0" maxValue="10">)" + juce::String (linearPan) + "</control>",
          VQIds::value, 5.0, 50.0 },
        { "button state 2 of 3", "<button><state/><state/><state>" + juce::String (linearPan) + "</state></button>",
          VQIds::value, 2.0, 100.0 },
        { "button beyond its states",
          "<button><state/><state>" + juce::String (panBinding) + "</state></button>",
          VQIds::value,
          2.0,
          {} },
        { "menu 1 is the first option", menu, VQIds::value, 1.0, 10 },
        { "menu 0 is the first option too", menu, VQIds::value, 0.0, 10 },
        { "menu 2 addresses a label", menu, VQIds::value, 2.0, {} },
        { "menu 3", menu, VQIds::value, 3.0, 30 },
        { "pad x", "<xyPad><x>" + juce::String (panBinding) + "</x></xyPad>", VQIds::xValue, 0.25, 0.25 },
        { "pad without y", "<xyPad><x>" + juce::String (panBinding) + "</x></xyPad>", VQIds::yValue, 0.25, {} },
        { "knob on a later tab", {}, VQIds::value, 0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool laterTab = c.control.isEmpty();
        PanelRig rig (
            laterTab ? presetWithTab ("<control/>", "<tab><control>" + juce::String (panBinding) + "</control></tab>")
                     : presetWithTab (c.control));
        auto control = rig.tab (laterTab ? 1 : 0).getChild (0);
        control.setProperty (c.property, c.value, nullptr);
        EXPECT_EQ (rig.groups()[VQIds::globalPan], c.pan);
    }
}

// The panel shows the first tab only; a knob elsewhere moves its own targets, not those of the
// first tab's knob at the same place, also when a load sends every control's value again.
TEST (VQInstrumentPanel, aSecondTabsKnobMovesOnlyItsOwnTarget)
{
    PanelRig rig (presetWithTab (R"(<control value="0.25">)" + juce::String (panBinding) + "</control>",
                                 R"(<tab><control value="0.75"><binding level="instrument" type="amp"
                                       parameter="GLOBAL_TUNING"/></control></tab>)"));
    // Loading has not fired anything yet: the write of 0.5 sets globalTuning, and globalPan is
    // still absent although the first knob holds 0.25.
    auto second = rig.tab (1).getChild (0);
    second.setProperty (VQIds::value, 0.5, nullptr);
    EXPECT_EQ (rig.groups()[VQIds::globalTuning], juce::var (0.5));
    EXPECT_FALSE (rig.groups().hasProperty (VQIds::globalPan));

    rig.undo.clearUndoHistory();
    rig.instrument.resendControlValues();
    EXPECT_EQ (rig.groups()[VQIds::globalPan], juce::var (0.25));
    EXPECT_EQ (rig.groups()[VQIds::globalTuning], juce::var (0.5));
    EXPECT_FALSE (rig.undo.canUndo()) << "a load's resend is no edit";
}

// Cached bindings would go stale if the tree changed beneath them. Here the knob first moves from
// place 1 to 2, then its binding gets another target, and after each edit a write must use the new
// state.
TEST (VQInstrumentPanel, cachedBindingsFollowEditsOfTheFirstTab)
{
    PanelRig rig (presetWithTab (R"(<label/><control>)" + juce::String (panBinding) + "</control>"));
    auto tab = rig.tab (0);
    auto knob = tab.getChild (1);

    tab.addChild (juce::ValueTree ("spacer"), 0, nullptr);
    EXPECT_EQ ((int) knob[VQIds::sysIndex], 2);
    EXPECT_EQ (rig.instrument.findControlIndex (knob), 2);
    knob.setProperty (VQIds::value, 0.5, nullptr);
    EXPECT_EQ (rig.groups()[VQIds::globalPan], juce::var (0.5));

    // Edits the binding, two levels below the tab. Afterwards the old target keeps its 0.5, which
    // shows that the earlier reading of the binding is no longer used.
    knob.getChild (0).setProperty (VQIds::parameter, "GLOBAL_TUNING", nullptr);
    knob.setProperty (VQIds::value, 0.75, nullptr);
    EXPECT_EQ (rig.groups()[VQIds::globalTuning], juce::var (0.75));
    EXPECT_EQ (rig.groups()[VQIds::globalPan], juce::var (0.5));
}

TEST (VQInstrumentPanel, knobMovesAreUndoneWithWhatTheirBindingsWrote)
{
    PanelRig rig (presetWithTab (R"(<control value="0">)" + juce::String (panBinding) + "</control>"));
    auto knob = rig.tab (0).getChild (0);
    // Starts a transaction of its own, so that one undo covers the knob and the pan its binding
    // wrote during the same call. Nothing may be left to undo afterwards.
    rig.undo.beginNewTransaction();
    knob.setProperty (VQIds::value, 0.5, &rig.undo);
    EXPECT_EQ (rig.groups()[VQIds::globalPan], juce::var (0.5));
    ASSERT_TRUE (rig.undo.undo());
    EXPECT_EQ ((double) knob[VQIds::value], 0.0);
    EXPECT_EQ ((double) rig.groups()[VQIds::globalPan], 0.0);
    EXPECT_FALSE (rig.undo.canUndo());

    // A binding fired by MIDI writes the knob outside the undo history, and so do the knob's own.
    VQBinding midiFired (rig.instrument);
    midiFired.parse (VQTestPresets::fromXml (R"(<binding level="ui" type="control" controlIndex="0"
                                                 parameter="VALUE"/>)"));
    // Input 0.25 over 0..1 sets the knob to 0.25, and that write in turn fires the knob's own
    // binding, which sets the pan to the same value.
    rig.instrument.applyBinding (midiFired, 0.25, 0.0f, 1.0f, BindingSource::controller, 7,
                                 VQBindingApplication::WriteMode::plain);
    EXPECT_EQ (rig.groups()[VQIds::globalPan], juce::var (0.25));
    EXPECT_FALSE (rig.undo.canUndo());
}

TEST (VQInstrumentPanel, uiLevelBindingsWriteTheAddressedElements)
{
    // The tab's children are addressed by place: 0 and 1 are controls, 2 the label, 3 the spacer,
    // 4 the button, 5 the pad and 6 the image. The space in `pad, lead` belongs to the name, so
    // the second control does not carry the tag lead.
    PanelRig rig (R"(<Vantelmorrick><tags><tag name="lead"/></tags><ui bgImage="a.png">
        <tab><control tags="pad,lead"/><control tags="pad, lead"/><label/><spacer/>
             <button><state><binding/></state></button><xyPad/><multiFrameImage/></tab>
        <tab><control/><control/><control/><control/></tab>
        <keyboard><color color="#000000"/></keyboard></ui></Vantelmorrick>)");
    const auto ui = rig.instrument.getUiTree();
    const auto tab = rig.tab (0);
    struct Case
    {
        const char* binding;
        juce::var value;
        juce::ValueTree element;
        juce::Identifier attribute;
        juce::var expected; // void: left unwritten
    };
    // Tags select the element when controlIndex is -1; otherwise the place on the first tab does,
    // so child 3 of the second tab stays unwritten. What is accepted depends on the kind of
    // element: a label takes TEXT but not VALUE, and a TEXT aimed at the label as if it were a
    // button state is dropped.
    const Case cases[]{
        { R"(type="control" controlIndex="-1" tags="lead" parameter="VISIBLE")", 0, tab.getChild (0), VQIds::visible,
          0 },
        { R"(type="control" controlIndex="-1" tags="lead" parameter="VISIBLE")",
          0,
          tab.getChild (1),
          VQIds::visible,
          {} },
        { R"(type="control" controlIndex="3" parameter="VISIBLE")", 1, tab.getChild (3), VQIds::visible, 1 },
        { R"(type="control" controlIndex="3" parameter="VISIBLE")", 1, rig.tab (1).getChild (3), VQIds::visible, {} },
        { R"(type="labeled_knob" controlIndex="2" parameter="TEXT")", "hello", tab.getChild (2), VQIds::text, "hello" },
        { R"(type="control" controlIndex="2" parameter="VALUE")", 1, tab.getChild (2), VQIds::value, {} },
        { R"(type="control" controlIndex="0" parameter="ENABLED")", 0, tab.getChild (0), VQIds::enabled, false },
        { R"(type="control" controlIndex="5" parameter="Y_VALUE")", 0.5, tab.getChild (5), VQIds::yValue, 0.5 },
        { R"(type="control" controlIndex="6" parameter="CURRENT_FRAME")", 3, tab.getChild (6), VQIds::currentFrame, 3 },
        { R"(type="button_state_binding" controlIndex="4" stateIndex="0" bindingIndex="0" parameter="ENABLED")", 0,
          tab.getChild (4).getChild (0).getChild (0), VQIds::enabled, false },
        { R"(type="button_state_binding" controlIndex="2" stateIndex="0" bindingIndex="0" parameter="TEXT")",
          "x",
          tab.getChild (2),
          VQIds::text,
          {} },
        { R"(type="general" parameter="BG_IMAGE")", "b.png", ui, VQIds::bgImage, "b.png" },
        { R"(type="general" parameter="TEXT")", "c.png", ui, VQIds::text, {} },
        { R"(type="keyboard_color" colorIndex="0" parameter="COLOR")", "#FF0000",
          ui.getChildWithName (VQIds::keyboard).getChild (0), VQIds::color, "#FF0000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.binding);
        auto element = c.element;
        // Rows share one rig and partly the same element, so traces of earlier rows are cleared
        // first. The image gets its start value back, and `before` is taken after that.
        element.removeProperty (c.attribute, nullptr);
        if (c.attribute == VQIds::bgImage)
            element.setProperty (c.attribute, "a.png", nullptr);
        const auto before = element[c.attribute];

        VQBinding binding (rig.instrument);
        binding.parse (VQTestPresets::fromXml ("<binding level=\"ui\" " + juce::String (c.binding) +
                                               " translation=\"fixed_value\" translationValue=\"" + c.value.toString() +
                                               "\"/>"));
        // The input of 0 does not matter, as the fixed_value translation replaces it with the
        // row's value.
        rig.instrument.applyBinding (binding, 0.0, 0.0f, 1.0f, BindingSource::control, 0);
        if (c.expected.isVoid())
            EXPECT_EQ (element[c.attribute], before);
        else
            EXPECT_EQ (element[c.attribute].toString(), c.expected.toString());
    }
}

TEST (VQInstrumentPanel, headerSettersClampAndWriteGroups)
{
    PanelRig rig ("<Vantelmorrick><groups/></Vantelmorrick>");
    auto groups = rig.groups();
    CountingListener listener;
    groups.addListener (&listener);

    rig.instrument.setGlobalTuning (40.0f, true);
    EXPECT_EQ (rig.instrument.getGlobalTuning(), 36.0f);
    EXPECT_EQ ((double) groups[VQIds::globalTuning], 36.0);
    rig.instrument.setGlobalTuning (40.0f, true); // compared before the clamp: stored again, not written
    rig.instrument.setGlobalTuning (36.0f, true);
    // Three calls give one change: the first cuts 40 to 36 and writes it, the other two end at the
    // value already there.
    EXPECT_EQ (listener.changes.joinIntoString (","), "globalTuning");
    EXPECT_FALSE (rig.undo.canUndo());

    struct Case
    {
        float gain, stored;
        const char* text;
    };
    // The argument is a linear gain, not decibels, and the text is 20 * log10 of it: 0.5 gives
    // -6.0206 dB. 20 is capped at 16, which is 24.0824 dB, and 0 is written as -100 dB because its
    // logarithm has no finite value.
    for (const auto& c : { Case{ 0.5f, 0.5f, "-6.0206dB" }, Case{ 1.0f, 1.0f, "0dB" },
                           Case{ 20.0f, 16.0f, "24.0824dB" }, Case{ 0.0f, 0.0f, "-100dB" } })
    {
        SCOPED_TRACE (c.gain);
        rig.instrument.setVolumeDecibels (c.gain, true);
        EXPECT_EQ (rig.instrument.getMasterVolume(), c.stored);
        EXPECT_EQ (groups[VQIds::volume].toString(), c.text);
    }
    EXPECT_TRUE (rig.undo.canUndo()) << "the volume is an edit";
    groups.removeListener (&listener);
}

TEST (VQInstrumentPanel, controllerBindingsAddedWithABadNumberAreLoggedAndIgnored)
{
    const VQTestFolders scratch;
    // 128 is one past the highest controller number, as MIDI controllers run from 0 to 127.
    PanelRig rig (R"(<Vantelmorrick><midi><cc number="128"/><cc number="7"/></midi></Vantelmorrick>)");
    auto midi = rig.instrument.getMidiTree();
    // The log may already hold such lines, so the test looks for a difference of one.
    const auto linesBefore = VQLogLinesContaining ("bad controller number: 128").size();
    midi.getChild (0).appendChild (VQTestPresets::fromXml (panBinding), nullptr);
    EXPECT_EQ (VQLogLinesContaining ("bad controller number: 128").size(), linesBefore + 1);

    midi.getChild (1).appendChild (VQTestPresets::fromXml (panBinding), nullptr);
    const auto maps = rig.instrument.getBindingMaps().writerView();
    ASSERT_NE (maps->findControllerBindings (7), nullptr);
    EXPECT_EQ (maps->findControllerBindings (7)->size(), 1u);
    EXPECT_EQ (maps->findControllerBindings (128), nullptr);
}
