// The processor's host parameters: creation, the hand-out of slots after a preset load, and the
// two-way sync between parameters and the preset tree.
#include "processor/VQAudioProcessor.h"

#include "engine/pipeline/VQAudioParameterFloat.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQValueText.h"
#include "instrument/VQInstrument.h"

#include <cmath>

namespace
{
// Slot numbers index the parameter, mapping, node and attribute arrays alike. The two main slots
// are fixed, and the controls of a preset fill the rest from 2 upwards.
constexpr int mainVolumeIndex = 0;
constexpr int mainTuningIndex = 1;
constexpr int firstSlotIndex = 2;
// Stands for silence in both directions: a gain of 0 is shown as this level, and text at or below
// it reads back as a gain of exactly 0.
constexpr float lowestDecibels = -100.0f;
constexpr int lastMusicalTimeDivision = 20;

// Shows a linear gain in decibels: 0.5 gives about -6.02 and 4.0 about 12.04. Zero is caught
// before the logarithm, which would give minus infinity. The text is cut rather than rounded to
// the host's length, and a negative length yields an empty string.
juce::String volumeToText (float gain, int maximumLength)
{
    const auto decibels = gain <= 0.0f ? lowestDecibels : juce::jmax (lowestDecibels, 20.0f * std::log10 (gain));
    return juce::String (decibels).substring (0, juce::jmax (0, maximumLength));
}

// The inverse of volumeToText: "-6" becomes about 0.501. Only the leading number is read, so a
// trailing unit does no harm, and text without a number counts as 0 dB, a gain of 1.
float textToVolume (const juce::String& text)
{
    const auto decibels = text.trim().getFloatValue();
    return decibels > lowestDecibels ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

bool isKnobOrControl (const juce::ValueTree& element)
{
    const auto type = element.getType();
    return type == VQIds::labeledKnobHyphenated || type == VQIds::labeledKnob || type == VQIds::control;
}

// A knob or control takes one slot, an XY pad two, one for each axis.
bool isHostControlled (const juce::ValueTree& element)
{
    return isKnobOrControl (element) || element.hasType (VQIds::xyPad);
}

juce::String nameOf (const juce::ValueTree& element, const juce::String& fallback)
{
    for (const auto* name : { &VQIds::label, &VQIds::parameterName })
        if (const auto text = element.getProperty (*name).toString(); text.isNotEmpty())
            return text;
    return fallback;
}

// A range the framework can divide by: an element whose maximum is not above its minimum would
// make every conversion to 0..1 a division by zero.
juce::NormalisableRange<float> makeRange (float start, float end, float interval)
{
    // The negated comparison also catches an end that is not a number. A range of 5 to 5 becomes 5
    // to 6, and a reversed 10 to 0 becomes 10 to 11.
    if (! (end > start))
        end = start + 1.0f;
    return { start, end, interval };
}

void setRange (VQAudioParameterFloat& parameter, float start, float end, float interval)
{
    // A freshly built range has a skew of 1, so the old skew is carried across the assignment.
    const auto skew = parameter.range.skew;
    parameter.range = makeRange (start, end, interval);
    parameter.range.skew = skew;
}
} // namespace

void VQAudioProcessor::createHostParameters()
{
    // Calls must come in index order without gaps: the framework numbers parameters as they are
    // added, and parameterValueChanged uses that number as the slot index.
    const auto add = [this] (int index, const juce::String& id, const juce::String& name,
                             juce::NormalisableRange<float> range, float defaultValue, const juce::String& label,
                             std::function<juce::String (float, int)> toText = nullptr,
                             std::function<float (const juce::String&)> fromText = nullptr)
    {
        auto parameter = std::make_unique<VQAudioParameterFloat> (juce::ParameterID (id, 1), name, range, defaultValue,
                                                                  label, std::move (toText), std::move (fromText));
        // The array keeps a plain pointer; the processor owns the parameter once addParameter has
        // taken it.
        hostParameters[(size_t) index] = parameter.get();
        addParameter (parameter.release());
        // Every slot is listened to for the processor's whole life: adding and removing listeners
        // would take the lock a host thread holds while it notifies.
        hostParameters[(size_t) index]->addListener (this);
        slotNodes[(size_t) index] = treeWrites.addNode ({});
    };

    // The value is a linear gain up to 4, about +12 dB; only its text is in decibels.
    add (mainVolumeIndex, "mainVolume", "Main Volume", { 0.0f, 4.0f, 0.0000001f, 1.0f }, 1.0f, "dB", volumeToText,
         textToVolume);
    add (mainTuningIndex, "mainTuning", "Main Tuning", { -36.0f, 36.0f, 0.01f, 1.0f }, 0.0f, "semitones");
    // IDs count from zero at the first free slot, so "param000" is index 2. They stay the same
    // across presets, because hosts tie saved automation to them; a preset changes just the name,
    // range and value.
    for (int slot = 0; slot < numHostParameters - firstSlotIndex; ++slot)
        add (firstSlotIndex + slot, "param" + juce::String (slot).paddedLeft ('0', 3), {}, { 0.0f, 1.0f, 0.01f, 1.0f },
             0.0f, {});
}

VQAudioProcessor::HostParameterMapping VQAudioProcessor::getHostParameterMapping (int index) const
{
    return juce::isPositiveAndBelow (index, numHostParameters) ? hostParameterMappings[(size_t) index]
                                                               : HostParameterMapping();
}

// Points a slot at one attribute of one element, or frees it when the tree is invalid. The address
// of the property is kept, so a valid tree needs an identifier that outlives the binding, such as
// those in VQIds.
void VQAudioProcessor::bindHostParameter (int index, const juce::ValueTree& tree, const juce::Identifier& property)
{
    hostParameterMappings[(size_t) index] = { tree, property };
    treeWrites.setNode (slotNodes[(size_t) index], tree);
    // Stored last, because a null attribute is what tells parameterValueChanged to leave the slot
    // alone; a freed slot comes back into use after its node is set.
    slotAttributes[(size_t) index].store (tree.isValid() ? &property : nullptr);
}

void VQAudioProcessor::rebuildHostParameters()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Writes still queued for the old preset's elements must not land on the new ones.
    treeWrites.applyPending();
    // Setting parameters below calls parameterValueChanged on this same thread, and the flag keeps
    // it from writing those values back into the tree as undoable edits.
    const juce::ScopedValueSetter<bool> fromTree (updatingHostParameters, true);
    // All slots are freed first, so those the new preset does not fill keep no link to the old
    // one.
    for (int i = 0; i < numHostParameters; ++i)
        bindHostParameter (i, {}, {});

    juce::Array<juce::ValueTree> controls;
    // Only direct children of the first tab count, and their order decides the slots: reordering
    // controls in a preset changes which parameter drives which control.
    const auto tab = instrument.getUiTree().getChildWithName (VQIds::tab);
    for (const auto& child : tab)
        if (isHostControlled (child))
            controls.add (child);

    const auto groups = instrument.getGroupsTree();
    auto& volume = *hostParameters[mainVolumeIndex];
    volume.setDisplayName ("Main Volume");
    setRange (volume, 0.0f, 4.0f, volume.range.interval);
    // Snapping also clamps, so a stored volume of 5 becomes 4 and reaches the host as 1.0.
    volume.setValueNotifyingHost (
        volume.range.convertTo0to1 (volume.range.snapToLegalValue (instrument.getMasterVolume())));
    bindHostParameter (mainVolumeIndex, groups, VQIds::volume);

    auto& tuning = *hostParameters[mainTuningIndex];
    tuning.setDisplayName ("Main Tuning");
    // An interval of 0 means no steps: snapping then only clamps to the range, and fine tunings
    // from the preset survive. A tuning of 12 is sent as (12 + 36) / 72, about 0.67.
    setRange (tuning, -36.0f, 36.0f, 0.0f);
    tuning.setValueNotifyingHost (tuning.range.convertTo0to1 (
        tuning.range.snapToLegalValue ((float) (double) groups.getProperty (VQIds::globalTuning, 0.0))));
    bindHostParameter (mainTuningIndex, groups, VQIds::globalTuning);

    int next = firstSlotIndex;
    for (int position = 0; position < controls.size() && next < numHostParameters; ++position)
    {
        const auto& element = controls.getReference (position);
        if (isKnobOrControl (element))
        {
            auto& parameter = *hostParameters[(size_t) next];
            // The range must be set before the value, since the value is converted to 0..1 through
            // it. The fallback name counts from one, so slot 2 is "Parameter 3".
            setHostParameterMetadata (parameter, element, VQIds::name, "Parameter " + juce::String (next + 1));
            setHostParameterMetadata (parameter, element, VQIds::valueType, "float");
            bindHostParameter (next, element, VQIds::value);
            // A slot shows its control's value at once: the old preset's value would be stale.
            setHostParameterFromTree (next, element, VQIds::value);
            ++next;
        }
        else if (next + 1 < numHostParameters)
        {
            // A pad needs two free slots. With one left it is skipped and next stays put, so a
            // later knob can still take that slot. The fallback name here uses the position among
            // the controls, not the slot.
            const auto name = nameOf (element, "Parameter " + juce::String (position + 1));
            for (const auto& [offset, axis, suffix] :
                 { std::tuple (0, &VQIds::xValue, " X"), std::tuple (1, &VQIds::yValue, " Y") })
            {
                auto& parameter = *hostParameters[(size_t) (next + offset)];
                parameter.setDisplayName (name + suffix);
                setHostParameterMetadata (parameter, element, VQIds::valueType, "float");
                bindHostParameter (next + offset, element, *axis);
                setHostParameterFromTree (next + offset, element, *axis);
            }
            next += 2;
        }
    }

    // Leftover slots remain registered, as a host expects a constant parameter list, but become
    // nameless, unbound and zero.
    for (; next < numHostParameters; ++next)
    {
        auto& parameter = *hostParameters[(size_t) next];
        parameter.setDisplayName ({});
        setRange (parameter, 0.0f, 1.0f, 0.0f);
        parameter.setValueNotifyingHost (0.0f);
    }

    // Sent once, after the last slot has its final name and range.
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
}

// Applies one attribute of an element to its parameter: the name, the range or the value. Any of
// the three range attributes rebuilds the whole range from the element, and defaultName matters
// only for the name.
void VQAudioProcessor::setHostParameterMetadata (VQAudioParameterFloat& parameter, const juce::ValueTree& element,
                                                 const juce::Identifier& attribute, const juce::String& defaultName)
{
    if (attribute == VQIds::name)
    {
        if (const auto name = nameOf (element, defaultName); name != parameter.getName (1024))
            parameter.setDisplayName (name);
    }
    else if (attribute == VQIds::valueType || attribute == VQIds::minValue || attribute == VQIds::maxValue)
    {
        // The valueType attribute wins; type is the fallback, and "float" applies when neither is
        // present.
        auto type = element.getProperty (VQIds::valueType).toString();
        if (type.isEmpty())
            type = element.getProperty (VQIds::type, "float").toString();
        // Musical time runs over whole steps from 0 to 20 and ignores the element's own limits.
        // Otherwise the limits default to 0 and 1, and "integer" gives steps of 1, so 3.6 snaps to
        // 4.
        if (type == "musical_time")
            setRange (parameter, 0.0f, (float) lastMusicalTimeDivision, 1.0f);
        else
            setRange (parameter, (float) (double) element.getProperty (VQIds::minValue, 0.0),
                      (float) (double) element.getProperty (VQIds::maxValue, 1.0), type == "integer" ? 1.0f : 0.0f);
    }
    else if (attribute == VQIds::value || attribute == VQIds::xValue || attribute == VQIds::yValue)
    {
        const juce::ScopedValueSetter<bool> fromTree (updatingHostParameters, true);
        const auto value = (float) (double) element.getProperty (attribute, 0.0);
        parameter.setValueNotifyingHost (parameter.range.convertTo0to1 (parameter.range.snapToLegalValue (value)));
    }
}

// Copies an attribute's value to the host. With a range of 20 to 220, a value of 70 is sent as
// 0.25. The range must already belong to this element, or the value is clamped and scaled by the
// wrong limits.
void VQAudioProcessor::setHostParameterFromTree (int index, const juce::ValueTree& tree,
                                                 const juce::Identifier& property)
{
    auto& parameter = *hostParameters[(size_t) index];
    // Volume is read as text through the decibel helper, with 1 standing in when it is missing;
    // other attributes are plain numbers that default to 0.
    const auto value = property == VQIds::volume
                           ? (float) VQValueText::decibelTextToGain (tree.getProperty (property, 1).toString())
                           : (float) (double) tree.getProperty (property, 0.0);
    const juce::ScopedValueSetter<bool> fromTree (updatingHostParameters, true);
    parameter.setValueNotifyingHost (parameter.range.convertTo0to1 (parameter.range.snapToLegalValue (value)));
}

void VQAudioProcessor::syncHostParameterFromTree (juce::ValueTree& tree, const juce::Identifier& property)
{
    for (int i = 0; i < numHostParameters; ++i)
    {
        const auto& mapping = hostParameterMappings[(size_t) i];
        // Trees compare by identity, not content, so two knobs with equal attributes are still
        // told apart.
        if (! mapping.tree.isValid() || mapping.tree != tree)
            continue;
        if (property == VQIds::valueType)
        {
            setHostParameterMetadata (*hostParameters[(size_t) i], tree, VQIds::valueType, "float");
            return;
        }
        // Both axes of a pad share one tree, and the attribute decides which of the two slots
        // follows.
        if (mapping.property == property)
        {
            setHostParameterFromTree (i, tree, property);
            return;
        }
    }
}

// Any thread: hosts automate from their own threads, the audio thread included. The sound follows
// at once where the engine reads the value itself; the tree is written on the message thread.
void VQAudioProcessor::parameterValueChanged (int index, float)
{
    if (! juce::isPositiveAndBelow (index, numHostParameters))
        return;
    const auto* attribute = slotAttributes[(size_t) index].load();
    if (attribute == nullptr)
        return;

    // The callback's own argument is the normalised 0..1 value; the tree and the engine need the
    // value in the parameter's range.
    const auto value = hostParameters[(size_t) index]->get();
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Only these two reach the engine directly. Other slots take effect when the queued write
        // is applied to the tree.
        if (index == mainVolumeIndex)
            instrument.setMasterVolumeNow (value);
        else if (index == mainTuningIndex)
            instrument.setGlobalTuningNow (value);
        treeWrites.push (VQTreeWrite::ofNumber (slotNodes[(size_t) index], *attribute, value));
        return;
    }

    if (updatingHostParameters)
        return;
    auto tree = hostParameterMappings[(size_t) index].tree;
    // Skipping an unchanged value avoids an empty undo step and a needless changed mark. A missing
    // attribute reads as 0, so setting 0 there writes nothing.
    if (! tree.isValid() || juce::approximatelyEqual ((float) (double) tree.getProperty (*attribute), value))
        return;
    // The processor's own listener must not echo this write back to the host.
    tree.setPropertyExcludingListener (this, *attribute, value, &undoManager);
    fileManager.markStateChanged();
}
