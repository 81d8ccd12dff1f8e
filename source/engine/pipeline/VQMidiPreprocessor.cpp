/*
 * Filters a block of MIDI and fires the bindings its notes and controllers trigger. An event goes
 * from process through fireList to fire, which translates the value, acts on the sound at once and
 * queues a small record for the tree. The queue later hands that record to applyQueued, which
 * finds the same binding again by generation, list, key and index and applies it to the
 * instrument. Sequence starts and stops and allNotesOff are finished on the spot and never queued.
 * prepare has to run before process, so that the output buffer has its space.
 */
#include "engine/pipeline/VQMidiPreprocessor.h"

#include "engine/modulation/VQLFOModulator.h"
#include "engine/pipeline/VQLiveBindingTargets.h"
#include "engine/voices/VQMPESampler.h"
#include "instrument/VQInstrument.h"

namespace
{
using VQLiveBindingTargets::readGain;
using VQLiveBindingTargets::readNumber;

// Velocity bindings on group filters set each note's own filter when it starts; written into the
// effect they would move every note's filter and the preset with it.
bool isAppliedAtNoteStart (const VQBinding& binding) noexcept
{
    return binding.level == BindingLevel::group && binding.type == BindingType::effect &&
           (binding.parameter == BindingParameter::fxFilterFrequency ||
            binding.parameter == BindingParameter::fxFilterResonance);
}
} // namespace

VQMidiPreprocessor::VQMidiPreprocessor (VQInstrument& owner, VQMPESampler& engine, VQTempoManager& tempo,
                                        VQTreeWriteQueue& writes)
    : instrument (owner)
    , sampler (engine)
    , sequences (tempo)
    , treeWrites (writes)
{
    // The handler captures this, so the destructor has to clear it before the object goes.
    treeWrites.setDeferredHandler ([this] (const VQDeferredTreeWrite& write)
                                   { applyQueued (write.as<VQQueuedBinding>()); });
}

VQMidiPreprocessor::~VQMidiPreprocessor()
{
    treeWrites.setDeferredHandler (nullptr);
}

void VQMidiPreprocessor::prepare (int maximumBlockFrames)
{
    // Reserves the space up front, so that process can add events without growing the buffer while
    // they fit.
    processed.ensureSize (getCapacityBytes (maximumBlockFrames));
}

void VQMidiPreprocessor::reset() noexcept
{
    processed.clear();
    sequences.reset();
}

const juce::MidiBuffer& VQMidiPreprocessor::process (const juce::MidiBuffer& input, int numSamples) noexcept
{
    processed.clear();
    // Maps, sequences and groups are read once per block, so all its events see one consistent set
    // and the indices put into queued records refer to these maps.
    const auto maps = instrument.getBindingMaps().read();
    const auto noteSequences = instrument.getNoteSequences().read();
    const auto groups = instrument.getGroupTargets().read();
    static const VQNoteSequences noSequences;
    const auto& sequenceSet = noteSequences ? *noteSequences : noSequences;
    sequences.applyPosted (sequenceSet);

    for (const auto metadata : input)
    {
        const auto message = metadata.getMessage();
        const auto offset = metadata.samplePosition;
        // JUCE reports a note-on of velocity 0 as a note-off, so it takes the release path here
        // with a value of 0.
        if (maps && (message.isNoteOn() || message.isNoteOff()))
        {
            const auto note = message.getNoteNumber();
            const bool on = message.isNoteOn();
            const Firing firing{ *maps, sequenceSet, groups.get() };
            for (size_t m = 0; m < maps->noteMappings.size(); ++m)
            {
                const auto& mapping = *maps->noteMappings[m];
                if (! mapping.enabled || ! mapping.covers (note) ||
                    ! (on ? mapping.reactsToNoteOn : mapping.reactsToNoteOff))
                    continue;
                VQQueuedBinding event;
                event.list = VQQueuedBinding::List::noteMapping;
                // The key is the mapping's position in noteMappings, not the note, because several
                // mappings can cover one note; the note travels in eventNumber.
                event.key = (int) m;
                event.value = message.getFloatVelocity();
                event.source = on ? BindingSource::noteOn : BindingSource::noteOff;
                event.eventNumber = note;
                fireList (firing, mapping.bindings, event, offset);
            }
            // Tested after the mappings have fired: a swallowed note still triggers its own
            // bindings, but it skips the velocity bindings and is left out of the output.
            if (maps->shouldSwallowNote (note))
                continue;
            if (maps->velocityBindings != nullptr)
            {
                VQQueuedBinding event;
                event.list = VQQueuedBinding::List::velocity;
                event.value = message.getFloatVelocity();
                event.source = on ? BindingSource::noteOn : BindingSource::noteOff;
                event.eventNumber = note;
                // Velocity bindings act on note-on only. A release goes just to the sequences that
                // follow the key, so letting go of a key doesn't move volumes or effects.
                if (on)
                    fireList (firing, *maps->velocityBindings, event, offset);
                else
                    stopKeyFollowingSequences (firing, *maps->velocityBindings, event, offset);
            }
        }
        else if (maps && message.isController())
        {
            const auto controller = message.getControllerNumber();
            if (const auto* list = maps->findControllerBindings (controller))
            {
                VQQueuedBinding event;
                event.key = controller;
                event.value = message.getControllerValue();
                // Controller values stay raw, 0 to 127, and need their own maximum; note
                // velocities arrive already scaled, so velocity 64 is about 0.504.
                event.maximum = 127.0f;
                event.eventNumber = controller;
                fireList ({ *maps, sequenceSet, groups.get() }, *list, event, 0);
            }
        }
        processed.addEvent (message, offset);
    }

    // Comes after the loop, so sequences started by this block's events take part in this block.
    // The loop reads the input, so whatever is added to processed here fires no bindings.
    sequences.processBlock (sequenceSet, processed, numSamples);
    return processed;
}

void VQMidiPreprocessor::fireList (const Firing& firing, const BindingList& list, VQQueuedBinding event,
                                   int sampleOffset) noexcept
{
    // The event is this call's own copy, stamped with generation and index. Both are needed later,
    // since an index means something only in the maps it was taken from.
    event.generation = firing.maps.generation;
    for (size_t i = 0; i < list.size(); ++i)
    {
        event.index = (int) i;
        fire (firing, list[i], event, sampleOffset);
    }
}

void VQMidiPreprocessor::stopKeyFollowingSequences (const Firing& firing, const BindingList& list,
                                                    VQQueuedBinding event, int sampleOffset) noexcept
{
    event.generation = firing.maps.generation;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& binding = list[i];
        // Rate bindings are left out because they set a value and don't start or stop a run.
        if (binding.level == BindingLevel::instrument && binding.type == BindingType::noteSequence &&
            binding.parameter != BindingParameter::rate && binding.seqTriggerBehavior == SeqTriggerBehavior::midiKey)
        {
            event.index = (int) i;
            fire (firing, binding, event, sampleOffset);
        }
    }
}

void VQMidiPreprocessor::fire (const Firing& firing, const VQBinding& binding, const VQQueuedBinding& event,
                               int sampleOffset) noexcept
{
    // Disabled bindings stop here, before any sound change or tree write, and so do velocity
    // bindings for group filters.
    if (! binding.enabled || (event.list == VQQueuedBinding::List::velocity && isAppliedAtNoteStart (binding)))
        return;
    const auto translated = binding.translate (event.value, event.minimum, event.maximum);

    // True means the action is complete and there is nothing to write to the tree; false lets the
    // write be queued below, even when the sound has already changed.
    if (binding.level == BindingLevel::instrument && actOnInstrument (firing, binding, translated, event, sampleOffset))
        return;
    if (binding.level == BindingLevel::group)
        VQLiveBindingTargets::actOnGroups (sampler, firing.groups, binding, translated);
    else if (binding.level == BindingLevel::bus)
        VQLiveBindingTargets::actOnBus (sampler, binding, translated);
    else if (binding.level == BindingLevel::tag)
        VQLiveBindingTargets::actOnTag (sampler, binding, translated);

    // The sound change above comes first and doesn't depend on the queue: if the push is refused,
    // it stands and only the counter records the lost tree write.
    if (! treeWrites.push (VQDeferredTreeWrite::of (event)))
        droppedWrites.fetch_add (1, std::memory_order_relaxed);
}

bool VQMidiPreprocessor::actOnInstrument (const Firing& firing, const VQBinding& binding, const juce::var& translated,
                                          const VQQueuedBinding& event, int sampleOffset) noexcept
{
    const bool ampOrGeneral = binding.type == BindingType::amp || binding.type == BindingType::general;
    // Acts whatever the translated value is, and ends here because stopping sequences leaves
    // nothing for the tree to store.
    if (ampOrGeneral && binding.parameter == BindingParameter::allNotesOff)
    {
        sequences.stopAll();
        return true;
    }
    if (ampOrGeneral)
    {
        const auto number = (float) readNumber (translated);
        if (binding.parameter == BindingParameter::ampVolume)
            instrument.setMasterVolumeNow (readGain (translated));
        else if (binding.parameter == BindingParameter::pan)
            instrument.setGlobalPanNow (number);
        else if (binding.parameter == BindingParameter::globalTuning)
            instrument.setGlobalTuningNow (number);
        // Reached for other amp and general parameters too: they change nothing here and rely on
        // the queued write alone.
        return false;
    }
    if (binding.type == BindingType::effect)
    {
        VQLiveBindingTargets::actOnInstrumentEffect (sampler, binding, translated);
        return false;
    }
    if (binding.type == BindingType::modulator)
    {
        // A shape is converted by its own reader, which takes the var itself, while the other
        // settings are read as plain numbers.
        const auto number = binding.parameter == BindingParameter::shape
                                ? (float) VQLFOModulator::shapeFromValue (translated)
                                : (float) readNumber (translated);
        sampler.setModulatorSettingNow (binding.modulatorIndex, binding.parameter, number);
        return false;
    }
    if (binding.type != BindingType::noteSequence || binding.parameter == BindingParameter::rate)
        return false;

    // An index without a sequence counts as handled, so it neither starts anything nor queues a
    // write.
    if (firing.sequences.get (binding.seqIndex) == nullptr)
        return true;
    const auto trigger = VQSequenceTrigger::from (binding, translated, event.source, event.eventNumber);
    VQSequenceManager::Request request;
    request.start = trigger.start;
    // A name made from note and sequence index keeps two held keys apart and lets a release
    // address the run of its own key; otherwise the binding's identifier names the run.
    request.name = trigger.namedByNote ? VQSequenceName::forNote (trigger.note, binding.seqIndex)
                                       : VQSequenceName::fromText (binding.seqPlayerIdentifier);
    // Filled by position, so the order here has to follow the field order of the options.
    request.options = {
        binding.seqIndex, binding.seqPlaybackRate,     trigger.transpose, trigger.velocityScale, binding.seqLoopMode,
        sampleOffset,     binding.seqFollowGlobalTempo
    };
    sequences.startSequence (firing.sequences, request);
    return true;
}

void VQMidiPreprocessor::applyQueued (const VQQueuedBinding& event)
{
    // Held here: a write may make the instrument publish new maps while this one is applied.
    const auto maps = instrument.findBindingMaps (event.generation);
    // Without the maps of the event's generation its indices could point at a different binding,
    // so the event is dropped.
    if (maps == nullptr)
        return;
    const BindingList* list = nullptr;
    if (event.list == VQQueuedBinding::List::controller)
        list = maps->findControllerBindings (event.key);
    else if (event.list == VQQueuedBinding::List::velocity)
        list = maps->velocityBindings.get();
    else if (juce::isPositiveAndBelow (event.key, maps->noteMappings.size()))
        list = &maps->noteMappings[(size_t) event.key]->bindings;
    // The raw value and its range are passed on, not the translated result, so the instrument gets
    // the same input that fire translated. A missing list or an index past its end is ignored.
    if (list != nullptr && juce::isPositiveAndBelow (event.index, list->size()))
        instrument.applyBinding ((*list)[(size_t) event.index], event.value, event.minimum, event.maximum, event.source,
                                 event.eventNumber, VQBindingApplication::WriteMode::plain);
}
