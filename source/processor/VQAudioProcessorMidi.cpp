// The processor's own MIDI work: pre-processing each block's notes, MIDI learn and the list of
// learned assignments.
#include "processor/VQAudioProcessor.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "instrument/VQInstrument.h"

namespace
{
// These strings are the attribute values stored in the preset's bindings. Both control type names
// are recognised, but new bindings are written with "control".
const juce::String ui ("ui"), instrumentLevel ("instrument"), amp ("amp"), control ("control"),
    labeledKnobType ("labeled_knob"), valueParameter ("VALUE"), tuningParameter ("GLOBAL_TUNING"),
    volumeParameter ("AMP_VOLUME");

// Whether the binding already does what a learn of this kind would add.
bool bindingMatches (const juce::ValueTree& binding, int kind, const juce::String& position, bool anyParameter)
{
    // A missing attribute reads as an empty string, so it fails the comparisons with the names
    // above.
    const auto text = [&binding] (const juce::Identifier& name) { return binding.getProperty (name).toString(); };
    if (! binding.hasType (VQIds::binding))
        return false;
    // The position is compared as text, and callers pass the control's index in decimal. With
    // anyParameter, a binding to another attribute of the same control matches as well.
    if (kind == VQAudioProcessor::learnControl)
        return text (VQIds::level) == ui && (text (VQIds::type) == labeledKnobType || text (VQIds::type) == control) &&
               text (VQIds::position) == position && (anyParameter || text (VQIds::parameter) == valueParameter);
    // Kinds other than learnControl and learnMainTuning are treated as the main volume.
    return text (VQIds::level) == instrumentLevel && text (VQIds::type) == amp &&
           text (VQIds::parameter) == (kind == VQAudioProcessor::learnMainTuning ? tuningParameter : volumeParameter);
}
} // namespace

// Audio thread, from the sampler's controller handling.
void VQAudioProcessor::handleController (int, int controllerNumber, int value)
{
    // The learn is taken once; the message thread writes the binding and ends it.
    if (auto kind = audioLearnKind.load(); kind != noLearn && audioLearnKind.compare_exchange_strong (kind, noLearn))
        if (! learnedControllers.tryPush ({ controllerNumber, value, kind }))
            audioLearnKind.store (kind); // nothing lost: the next controller teaches instead
}

//==============================================================================
bool VQAudioProcessor::isMidiLearnActive() const
{
    // The target, not audioLearnKind, marks a running learn: the audio thread clears the kind as
    // soon as it takes a controller, while the target stays until the message thread finishes.
    return midiLearnTarget.isValid();
}

void VQAudioProcessor::startMidiLearn (const juce::ValueTree& target, int kind)
{
    JUCE_ASSERT_MESSAGE_THREAD
    midiLearnTarget = target;
    // This copy belongs to the message thread and survives the audio thread's taking of
    // audioLearnKind, so applyLearnedControllers can check what was asked for.
    midiLearnKind = kind;
    // Published last, since the audio thread may take the kind at once. An invalid target leaves
    // the learn off.
    audioLearnKind.store (target.isValid() ? kind : noLearn);
    listeners.call ([] (Listener& l) { l.midiLearnStateChanged(); });
}

void VQAudioProcessor::cancelMidiLearn()
{
    // The audio side is disarmed before the target goes. A controller already queued is not lost
    // track of: applyLearnedControllers pops it and drops it for want of a target.
    JUCE_ASSERT_MESSAGE_THREAD
    audioLearnKind.store (noLearn);
    midiLearnTarget = {};
    listeners.call ([] (Listener& l) { l.midiLearnStateChanged(); });
}

void VQAudioProcessor::applyLearnedControllers()
{
    // The queue is emptied even when nothing is being learned, so an old entry cannot complete a
    // later learn. Once one entry completes, the target is cleared and the rest are discarded.
    JUCE_ASSERT_MESSAGE_THREAD
    for (LearnedController learned; learnedControllers.tryPop (learned);)
        if (midiLearnTarget.isValid() && learned.kind == midiLearnKind)
            completeMidiLearn (learned);
}

void VQAudioProcessor::completeMidiLearn (const LearnedController& learned)
{
    const auto kind = learned.kind;
    juce::String position;
    if (kind == learnControl)
    {
        // The index is looked up now rather than when the learn started, so it matches the
        // control's place at the moment the binding is written.
        const auto index = instrument.findControlIndex (midiLearnTarget);
        if (index < 0)
        {
            VQLog::getInstance().log (
                400, "The MIDI Learn functionality was unable to find the target control. This should never happen.");
            audioLearnKind.store (kind); // learn stays on until cancelled
            return;
        }
        position = juce::String (index);
    }

    // One undo step for everything the learn adds.
    undoManager.beginNewTransaction();
    // An existing element for this controller is reused, so bindings collect under it. The check
    // for the number attribute matters for controller 0, because a missing number would also
    // convert to 0.
    auto midiTree = instrument.getMidiTree();
    juce::ValueTree cc;
    for (const auto& child : midiTree)
        if (child.hasType (VQIds::cc) && (int) child[VQIds::number] == learned.controllerNumber &&
            child.hasProperty (VQIds::number))
        {
            cc = child;
            break;
        }
    if (! cc.isValid())
    {
        cc = juce::ValueTree (VQIds::cc);
        // Set without undo because the element is not in the tree yet; undoing the append removes
        // it whole.
        cc.setProperty (VQIds::number, learned.controllerNumber, nullptr);
        midiTree.appendChild (cc, &undoManager);
    }

    juce::ValueTree binding;
    // Only a binding to the control's value counts as already learned. One that drives another
    // attribute of the same control is left in place, and a second is added.
    for (const auto& child : cc)
        if (bindingMatches (child, kind, position, false))
        {
            binding = child;
            break;
        }
    if (! binding.isValid())
    {
        binding = juce::ValueTree (VQIds::binding);
        cc.appendChild (binding, &undoManager);
        const auto set = [&binding, this] (const juce::Identifier& name, const juce::var& value)
        { binding.setProperty (name, value, &undoManager); };
        if (kind == learnControl)
        {
            set (VQIds::level, ui);
            set (VQIds::type, control);
            set (VQIds::parameter, valueParameter);
            set (VQIds::position, position);
        }
        else
        {
            set (VQIds::level, instrumentLevel);
            set (VQIds::type, amp);
            set (VQIds::parameter, kind == learnMainTuning ? tuningParameter : volumeParameter);
            if (kind == learnMainTuning)
            {
                // The main tuning gets a fixed span of an octave each way: controller value 0
                // means -12, 127 means 12, and 64 lands just above 0.
                set (VQIds::translation, "linear");
                set (VQIds::translationOutputMin, "-12.0");
                set (VQIds::translationOutputMax, "12");
            }
        }
    }

    binding.setProperty (VQIds::translation, "linear", nullptr);
    if (kind != learnMainTuning)
    {
        // This runs for a reused binding too, so learning again takes over the target's present
        // limits, or 0 and 1 where it has none. It must come before cancelMidiLearn, which clears
        // the target.
        binding.setProperty (VQIds::translationOutputMin, midiLearnTarget.getProperty (VQIds::minValue, 0), nullptr);
        binding.setProperty (VQIds::translationOutputMax, midiLearnTarget.getProperty (VQIds::maxValue, 1), nullptr);
    }
    // Closes the step, so that the user's next edit is not undone together with the learn.
    undoManager.beginNewTransaction();
    cancelMidiLearn();
    applyLearnedBinding (learned, binding);
}

// The controller message that taught the binding came through the MIDI stage before the binding
// existed: the binding acts on it here, as the published maps now hold it, and the others of the
// controller, which acted then, do not act twice.
void VQAudioProcessor::applyLearnedBinding (const LearnedController& learned, const juce::ValueTree& element)
{
    // Fetched after the tree has been changed, so that the new binding can be in the list; the
    // comparison by element then picks it out from the controller's others.
    const auto list = instrument.getControllerBindings (learned.controllerNumber, false);
    for (const auto& binding : *list)
        if (binding.getElement() == element)
            instrument.applyBinding (binding, learned.value, 0.0f, 127.0f, BindingSource::controller,
                                     learned.controllerNumber, VQBindingApplication::WriteMode::plain);
}

// Finds bindings by walking the MIDI tree. The results hold child indices, not trees, so they go
// stale as soon as elements are added, removed or moved. The target matters only for learnControl,
// and a control the instrument does not know gives an empty list.
juce::Array<VQAudioProcessor::MidiMappingRef> VQAudioProcessor::getMidiCcsForControl (int kind,
                                                                                      const juce::ValueTree& target)
{
    juce::Array<MidiMappingRef> found;
    juce::String position;
    if (kind == learnControl)
    {
        const auto index = instrument.findControlIndex (target);
        if (index < 0)
            return found;
        position = juce::String (index);
    }
    const auto& midiTree = instrument.getMidiTree();
    for (int c = 0; c < midiTree.getNumChildren(); ++c)
    {
        const auto cc = midiTree.getChild (c);
        if (! cc.hasType (VQIds::cc) || ! cc.hasProperty (VQIds::number))
            continue;
        for (int b = 0; b < cc.getNumChildren(); ++b)
            if (bindingMatches (cc.getChild (b), kind, position, true))
                found.add ({ c, b, (int) cc[VQIds::number] });
    }
    return found;
}

// Indices that no longer exist are ignored. Removing a binding shifts the later ones of its
// controller down by one, so several from one list must go highest index first. The controller
// element stays even when empty, and a later learn reuses it.
void VQAudioProcessor::removeMidiMapping (const MidiMappingRef& mapping)
{
    auto cc = instrument.getMidiTree().getChild (mapping.ccIndex);
    if (cc.isValid() && juce::isPositiveAndBelow (mapping.bindingIndex, cc.getNumChildren()))
        cc.removeChild (mapping.bindingIndex, &undoManager);
}
