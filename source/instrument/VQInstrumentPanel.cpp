// VQInstrument: the performance panel. Its numbering and cached knob bindings, the tree listener's
// part that turns control writes into binding firings, the ui level of the binding application
// and the header's volume and tuning setters.
#include "instrument/VQInstrument.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "foundation/VQTreeChildren.h"
#include "foundation/VQValueText.h"
#include "instrument/VQSampleTag.h"

#include <initializer_list>
#include <span>

namespace
{
using P = BindingParameter;
using WriteMode = VQBindingApplication::WriteMode;

// Three tag names count as a knob alike; a test of one tag alone would leave the others without
// bindings.
bool isKnob (const juce::ValueTree& element)
{
    return element.hasType (VQIds::labeledKnobHyphenated) || element.hasType (VQIds::labeledKnob) ||
           element.hasType (VQIds::control);
}

// Decides what getUiElement and getUiElementIndex count. Children of other kinds get no number
// there, though they still take up a position for bindings.
bool isPanelElement (const juce::ValueTree& element)
{
    for (const auto* type :
         { &VQIds::button, &VQIds::image, &VQIds::label, &VQIds::multiFrameImage, &VQIds::menu, &VQIds::xyPad })
        if (element.hasType (*type))
            return true;
    return isKnob (element);
}

// Negative and too large positions give an invalid tree, whose hasType is false, so callers can
// chain lookups and test the result.
juce::ValueTree childAt (const juce::ValueTree& parent, int position)
{
    return juce::isPositiveAndBelow (position, parent.getNumChildren()) ? parent.getChild (position)
                                                                        : juce::ValueTree();
}

float numberOf (const juce::ValueTree& element, const juce::Identifier& name, double otherwise)
{
    return (float) (double) element.getProperty (name, otherwise);
}

// A row links a binding's parameter to the attribute it writes. The identifier is held by pointer
// and must outlive the static tables.
struct ControlAttribute
{
    P parameter;
    const juce::Identifier* attribute;
    bool asBoolean;
};

// The attributes each kind of panel element takes from a binding; values pass as they are unless
// marked as booleans.
std::span<const ControlAttribute> controlAttributes (const juce::ValueTree& control)
{
    // The tables are static because the returned spans point into them; locals would be gone when
    // the caller's loop starts.
    static const ControlAttribute button[]{ { P::enabled, &VQIds::enabled, true }, { P::value, &VQIds::value, false } };
    static const ControlAttribute image[]{ { P::path, &VQIds::path, false }, { P::opacity, &VQIds::opacity, false } };
    static const ControlAttribute knob[]{ { P::maxValue, &VQIds::maxValue, false },
                                          { P::minValue, &VQIds::minValue, false },
                                          { P::valueType, &VQIds::valueType, false },
                                          { P::value, &VQIds::value, false },
                                          { P::enabled, &VQIds::enabled, true } };
    static const ControlAttribute label[]{ { P::text, &VQIds::text, false } };
    static const ControlAttribute menu[]{ { P::value, &VQIds::value, false }, { P::enabled, &VQIds::enabled, true } };
    static const ControlAttribute frames[]{ { P::path, &VQIds::path, false },
                                            { P::currentFrame, &VQIds::currentFrame, false },
                                            { P::frameRate, &VQIds::frameRate, false },
                                            { P::opacity, &VQIds::opacity, false },
                                            { P::playbackMode, &VQIds::playbackMode, false } };
    static const ControlAttribute pad[]{ { P::xValue, &VQIds::xValue, false },
                                         { P::yValue, &VQIds::yValue, false },
                                         { P::enabled, &VQIds::enabled, true } };

    const auto list = [] (const auto& table) { return std::span<const ControlAttribute> (table); };
    if (control.hasType (VQIds::button))
        return list (button);
    if (control.hasType (VQIds::image))
        return list (image);
    if (isKnob (control))
        return list (knob);
    if (control.hasType (VQIds::label))
        return list (label);
    if (control.hasType (VQIds::menu))
        return list (menu);
    if (control.hasType (VQIds::multiFrameImage))
        return list (frames);
    if (control.hasType (VQIds::xyPad))
        return list (pad);
    return {};
}
} // namespace

juce::ValueTree VQInstrument::getFirstTab() const
{
    return uiTree.getChildWithName (VQIds::tab);
}

// A tree that is not a knob gives an empty list, so parseUiBindings can pass each child of the tab
// without asking its kind.
BindingList VQInstrument::parseControlBindings (const juce::ValueTree& knob)
{
    BindingList list;
    if (! isKnob (knob))
        return list;
    for (const auto& child : knob)
        if (child.hasType (VQIds::binding))
        {
            list.push_back (parseKeptBinding (child));
            // The input range comes from the knob, not the binding element: minValue 20 and
            // maxValue 200 give 20..200, and missing attributes 0..1. This copy is why a change of
            // range must rebuild the cache.
            list.back().translation.inputMinimum = numberOf (knob, VQIds::minValue, 0.0);
            list.back().translation.inputMaximum = numberOf (knob, VQIds::maxValue, 1.0);
        }
    return list;
}

// Rebuilds the cached lists from the tree. The current maps are copied and the copy published, not
// edited in place, so whoever reads them sees no half-built lists.
void VQInstrument::parseUiBindings()
{
    const auto& current = bindingMaps.writerView();
    auto maps = current != nullptr ? std::make_shared<VQBindingMaps> (*current) : std::make_shared<VQBindingMaps>();
    // Only the control lists are rebuilt; the other maps carry over with the copy. Clearing drops
    // the lists of positions past the end of a shortened tab.
    maps->controlBindings.clear();

    const auto tab = getFirstTab();
    for (int p = 0; p < tab.getNumChildren(); ++p)
    {
        auto child = tab.getChild (p);
        // Written only where it differs, so an unchanged tab notifies nobody. When the first of
        // three controls goes, the others change from 1 and 2 to 0 and 1. This listener is
        // excluded and no undo step recorded, since the number merely follows the position.
        if (! child.hasProperty (VQIds::sysIndex) || (int) child[VQIds::sysIndex] != p)
            child.setPropertyExcludingListener (this, VQIds::sysIndex, p, nullptr);
        maps->controlBindings[p] = std::make_shared<const BindingList> (parseControlBindings (child));
    }
    maps->generation = ++bindingMapsBuilt;
    publishBindingMaps (std::move (maps));
}

// Counts panel elements only, from 0. With a knob, a child of some other kind and a label, number
// 1 is the label, whose position among all children is 2.
juce::ValueTree VQInstrument::getUiElement (int n) const
{
    if (n < 0)
        return {};
    for (const auto& child : getFirstTab())
        if (isPanelElement (child) && n-- == 0)
            return child;
    return {};
}

int VQInstrument::getUiElementIndex (const juce::ValueTree& element) const
{
    int position = 0;
    for (const auto& child : getFirstTab())
    {
        if (! isPanelElement (child))
            continue;
        if (child == element)
            return position;
        ++position;
    }
    return -1;
}

// The build and the listener keep `_index` equal to the position, so the position is the number.
int VQInstrument::findControlIndex (const juce::ValueTree& control) const
{
    const auto tab = getFirstTab();
    // A control on another tab gives -1, which fireKnobBindings takes as the sign to read the
    // bindings afresh.
    return tab.isValid() && control.getParent() == tab ? tab.indexOf (control) : -1;
}

// Treats each stored value as just written, so the targets catch up with the panel. The walk
// covers the second level of uiTree, so later tabs count too.
void VQInstrument::resendControlValues()
{
    for (const auto& child : uiTree)
        for (const auto& element : child)
            if (element.hasProperty (VQIds::value))
                panelPropertyChanged (element, VQIds::value, WriteMode::plain);
}

void VQInstrument::setGlobalTuning (float semitones, bool writeToTree)
{
    // The number is compared before it is limited: a first 40 stores 36, and a second 40 passes
    // this test, stores 36 again and is held back only by the comparison with the tree.
    if (juce::exactlyEqual (semitones, getGlobalTuning()))
        return;
    const auto clamped = juce::jlimit (-36.0f, 36.0f, semitones);
    globalTuning.store (clamped, std::memory_order_relaxed);
    // A missing property reads as 0, so without the hasProperty test a tuning of 0 would not be
    // written. Both sides are compared as double, the type the property is read as.
    if (writeToTree && ! (groupsTree.hasProperty (VQIds::globalTuning) &&
                          juce::exactlyEqual ((double) groupsTree[VQIds::globalTuning], (double) clamped)))
        groupsTree.setPropertyExcludingListener (this, VQIds::globalTuning, clamped, nullptr);
}

// Takes a linear gain of 0..16, not decibels; 16 is about 24 dB. The stored number stays linear
// while the tree gets decibel text, and that write, unlike the tuning's, goes through the undo
// manager.
void VQInstrument::setVolumeDecibels (float gain, bool writeToTree)
{
    const auto clamped = juce::jlimit (0.0f, 16.0f, gain);
    masterVolume.store (clamped, std::memory_order_relaxed);
    if (writeToTree)
        groupsTree.setPropertyExcludingListener (this, VQIds::volume, VQValueText::gainToDecibelText (clamped),
                                                 undoManager);
}

//==============================================================================
void VQInstrument::fireBindings (const juce::ValueTree& element, double value, float minimum, float maximum,
                                 WriteMode mode)
{
    // States, menu options and pad axes come through here. Their bindings are parsed anew at each
    // firing, so an edit to them needs no cache rebuild.
    for (const auto& child : element)
        if (child.hasType (VQIds::binding))
        {
            VQBinding binding (*this);
            binding.parse (child);
            applyBinding (binding, value, minimum, maximum, BindingSource::control, 0, mode);
        }
}

// A knob on the first tab fires the bindings cached under its number; a knob anywhere else fires
// its own, read afresh, and never those of the first tab's control at the same position.
void VQInstrument::fireKnobBindings (const juce::ValueTree& knob, WriteMode mode)
{
    const auto value = (double) knob[VQIds::value];
    const auto minimum = numberOf (knob, VQIds::minValue, 0.0);
    const auto maximum = numberOf (knob, VQIds::maxValue, 1.0);
    const auto index = findControlIndex (knob);
    // The shared pointer keeps this list alive through the loop, even if applying a binding leads
    // to a rebuild that publishes new lists.
    const auto list =
        index >= 0 ? getControlBindings (index) : std::make_shared<const BindingList> (parseControlBindings (knob));
    for (const auto& binding : *list)
        applyBinding (binding, value, minimum, maximum, BindingSource::control, 0, mode);
}

// Turns tree writes into firings. A knob's value is caught first, so turning a knob does not reach
// the cache rebuild in the last branch.
void VQInstrument::panelPropertyChanged (const juce::ValueTree& tree, const juce::Identifier& property, WriteMode mode)
{
    if (property == VQIds::value && isKnob (tree))
    {
        fireKnobBindings (tree, mode);
    }
    else if (property == VQIds::value && tree.hasType (VQIds::button))
    {
        // The value is a state number from 0: with three states, 2 fires the third state's
        // bindings with 2 over the range 0..2.
        const auto n = (int) tree[VQIds::value];
        int numStates = 0;
        for (const auto& child : tree)
            numStates += child.hasType (VQIds::state) ? 1 : 0;
        const auto state = VQTreeChildren::getChildWithTypeAt (tree, VQIds::state, n);
        if (state.isValid())
            fireBindings (state, n, 0.0f, (float) (numStates - 1), mode);
    }
    else if (property == VQIds::value && tree.hasType (VQIds::menu))
    {
        // One-based above 0; 0 selects the first option too.
        const auto k = (int) tree[VQIds::value];
        // A value of 3 picks the child at position 2. Positions count children of all kinds, hence
        // the type test, and the bindings get a fixed 1.0 instead of the menu's number.
        const auto option = childAt (tree, k > 0 ? k - 1 : k);
        if (option.hasType (VQIds::option))
            fireBindings (option, 1.0, numberOf (tree, VQIds::minValue, 0.0), numberOf (tree, VQIds::maxValue, 1.0),
                          mode);
    }
    else if (tree.hasType (VQIds::xyPad) && (property == VQIds::xValue || property == VQIds::yValue))
    {
        const auto axis = tree.getChildWithName (property == VQIds::xValue ? VQIds::x : VQIds::y);
        if (axis.isValid())
            fireBindings (axis, (double) tree[property], 0.0f, 1.0f, mode);
    }
    else
    {
        // A knob's bindings or range edited: the cache follows.
        const bool knobBinding = tree.hasType (VQIds::binding) && isKnob (tree.getParent());
        // A range counts because parseControlBindings copied it into each translation; without a
        // rebuild the cached bindings would keep scaling by the old limits.
        const bool range = (property == VQIds::minValue || property == VQIds::maxValue) && isKnob (tree);
        if (! knobBinding && ! range)
            return;
        const auto tab = getFirstTab();
        if (tab.isValid() && (knobBinding ? tree.getParent() : tree).getParent() == tab)
            parseUiBindings();
    }
}

// Tabs, the first tab's children or a knob's bindings added, removed or moved: renumber and cache
// again, so numbers stay positions and each control keeps its own bindings.
void VQInstrument::panelChildrenChanged (const juce::ValueTree& parent)
{
    if (! uiTree.isValid())
        return;
    const auto tab = getFirstTab();
    if (parent == uiTree || (tab.isValid() && (parent == tab || (isKnob (parent) && parent.getParent() == tab))))
        parseUiBindings();
}

void VQInstrument::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    panelChildrenChanged (parent);
}

void VQInstrument::reportBadControllerBinding (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    if (! parent.hasType (VQIds::cc) || ! child.hasType (VQIds::binding))
        return;
    const auto number = (int) parent[VQIds::number];
    if (! juce::isPositiveAndNotGreaterThan (number, 127))
        VQLog::getInstance().log (VQLog::errorLevel, "VQInstrument::valueTreeChildAdded just received a call to add a "
                                                     "<cc> element with a bad controller number: " +
                                                         juce::String (number));
}

//==============================================================================
void VQInstrument::applyUiBinding (const VQBinding& binding, const juce::var& translated, WriteMode mode)
{
    auto& writer = bindingApplication;
    const auto tab = getFirstTab();
    switch (binding.type)
    {
        case BindingType::labeledKnob:
        {
            // A control number wins over tags. It is a position among all children of the tab, as
            // in findControlIndex, not a number of getUiElement.
            if (binding.controlIndex >= 0)
            {
                applyControlBinding (binding, translated, childAt (tab, binding.controlIndex), mode);
                break;
            }
            juce::StringArray tagNames;
            for (int t = 0; t < binding.numTags; ++t)
                if (const auto* tag = getTag (binding.tagIndices[(size_t) t]))
                    tagNames.add (tag->getName());
            for (const auto& control : tab)
            {
                juce::StringArray words;
                words.addTokens (control[VQIds::tags].toString(), ",", "\"");
                for (const auto& word : words)
                    if (tagNames.contains (word))
                    {
                        applyControlBinding (binding, translated, control, mode);
                        // Leaves the word loop only, so a control with two matching tags is
                        // written once and the next control is still examined.
                        break;
                    }
            }
            break;
        }
        case BindingType::general:
            if (binding.parameter == P::bgImage)
                writer.write (uiTree, VQIds::bgImage, translated, mode);
            break;
        case BindingType::buttonStateBinding:
        {
            // Each step from tab to button to state to binding goes by position, so the type tests
            // keep a stale number from writing into an element of another kind.
            const auto button = childAt (tab, binding.controlIndex);
            const auto state =
                button.hasType (VQIds::button) ? childAt (button, binding.stateIndex) : juce::ValueTree();
            if (state.hasType (VQIds::state))
                writer.applyBindingElementBinding (binding, translated, childAt (state, binding.bindingIndex), mode);
            break;
        }
        case BindingType::keyboardColor:
        {
            const auto color = childAt (uiTree.getChildWithName (VQIds::keyboard), binding.colorIndex);
            if (! color.hasType (VQIds::color))
                break;
            if (binding.parameter == P::color)
                writer.write (color, VQIds::color, translated, mode);
            else if (binding.parameter == P::enabled)
                writer.write (color, VQIds::enabled, translated, mode);
            break;
        }
        case BindingType::none:
        case BindingType::amp:
        case BindingType::effect:
        case BindingType::modulator:
        case BindingType::note:
        case BindingType::noteSequence:
        case BindingType::ccBinding:
        case BindingType::noteBinding:
        case BindingType::velocityBinding:
            break; // not ui-level types
    }
}

void VQInstrument::applyControlBinding (const VQBinding& binding, const juce::var& translated, juce::ValueTree control,
                                        WriteMode mode)
{
    if (! control.isValid())
        return;
    // Handled ahead of the tables, so it works for each kind of element, even one without a table.
    if (binding.parameter == P::visible)
    {
        bindingApplication.write (control, VQIds::visible, translated, mode);
        return;
    }
    for (const auto& entry : controlAttributes (control))
        if (entry.parameter == binding.parameter)
        {
            // No table names a parameter twice, so the first match ends the search. For the
            // enabled attribute, a translated 0.0 is written as false and 1.0 as true.
            bindingApplication.write (control, *entry.attribute,
                                      entry.asBoolean ? juce::var ((bool) translated) : translated, mode);
            return;
        }
}
