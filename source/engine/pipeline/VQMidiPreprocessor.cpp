#include "engine/pipeline/VQMidiPreprocessor.h"

#include "instrument/VQInstrument.h"

#include <algorithm>
#include <cmath>

namespace
{
// Values as the tree would read them back, without building strings: fixed values from a preset
// are texts.
double readNumber (const juce::var& value) noexcept
{
    const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
    return std::isfinite (number) ? number : 0.0;
}

// A text with "dB" is decibels (-100 and below silent, at most +24); anything else a linear gain.
float readGain (const juce::var& value) noexcept
{
    if (! value.isString() || ! value.toString().contains ("dB"))
        return (float) readNumber (value);
    const auto decibels = value.toString().getDoubleValue();
    return decibels > -100.0 ? (float) std::pow (10.0, std::min (decibels, 24.0) * 0.05) : 0.0f;
}
} // namespace

VQMidiPreprocessor::VQMidiPreprocessor (VQInstrument& owner, VQTempoManager& tempo)
    : instrument (owner)
    , sequences (tempo)
{
}

void VQMidiPreprocessor::prepare (int maximumBlockFrames)
{
    processed.ensureSize ((size_t) juce::jmax (4096, maximumBlockFrames * midiBytesPerFrame));
}

void VQMidiPreprocessor::reset() noexcept
{
    processed.clear();
    sequences.reset();
}

const juce::MidiBuffer& VQMidiPreprocessor::process (const juce::MidiBuffer& input, int numSamples) noexcept
{
    processed.clear();
    const auto maps = instrument.getBindingMaps().read();
    const auto noteSequences = instrument.getNoteSequences().read();
    static const VQNoteSequences noSequences;
    const auto& sequenceSet = noteSequences ? *noteSequences : noSequences;
    sequences.applyPosted (sequenceSet);

    for (const auto metadata : input)
    {
        const auto message = metadata.getMessage();
        const auto offset = metadata.samplePosition;
        if (maps && (message.isNoteOn() || message.isNoteOff()))
        {
            const auto note = message.getNoteNumber();
            const bool on = message.isNoteOn();
            const Firing firing{ *maps, sequenceSet };
            for (size_t m = 0; m < maps->noteMappings.size(); ++m)
            {
                const auto& mapping = *maps->noteMappings[m];
                if (! mapping.enabled || ! mapping.covers (note) ||
                    ! (on ? mapping.reactsToNoteOn : mapping.reactsToNoteOff))
                    continue;
                VQQueuedBinding event;
                event.list = VQQueuedBinding::List::noteMapping;
                event.key = (int) m;
                event.value = message.getFloatVelocity();
                event.source = on ? BindingSource::noteOn : BindingSource::noteOff;
                event.eventNumber = note;
                fireList (firing, mapping.bindings, event, offset);
            }
            if (maps->shouldSwallowNote (note))
                continue;
        }
        else if (maps && message.isController())
        {
            const auto controller = message.getControllerNumber();
            if (const auto* list = maps->findControllerBindings (controller))
            {
                VQQueuedBinding event;
                event.key = controller;
                event.value = message.getControllerValue();
                event.maximum = 127.0f;
                event.eventNumber = controller;
                fireList ({ *maps, sequenceSet }, *list, event, 0);
            }
        }
        processed.addEvent (message, offset);
    }

    sequences.processBlock (sequenceSet, processed, numSamples);
    return processed;
}

void VQMidiPreprocessor::fireList (const Firing& firing, const BindingList& list, VQQueuedBinding event,
                                   int sampleOffset) noexcept
{
    event.generation = firing.maps.generation;
    for (size_t i = 0; i < list.size(); ++i)
    {
        event.index = (int) i;
        fire (firing, list[i], event, sampleOffset);
    }
}

void VQMidiPreprocessor::fire (const Firing& firing, const VQBinding& binding, const VQQueuedBinding& event,
                               int sampleOffset) noexcept
{
    if (! binding.enabled)
        return;
    const auto translated = binding.translate (event.value, event.minimum, event.maximum);

    if (binding.level == BindingLevel::instrument)
    {
        const bool ampOrGeneral = binding.type == BindingType::amp || binding.type == BindingType::general;
        if (ampOrGeneral && binding.parameter == BindingParameter::allNotesOff)
        {
            sequences.stopAll();
            return;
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
        }
        if (binding.type == BindingType::noteSequence && binding.parameter != BindingParameter::rate)
        {
            if (firing.sequences.get (binding.seqIndex) == nullptr)
                return;
            const auto trigger = VQSequenceTrigger::from (binding, translated, event.source, event.eventNumber);
            VQSequenceManager::Request request;
            request.start = trigger.start;
            request.name = trigger.namedByNote ? VQSequenceName::forNote (trigger.note, binding.seqIndex)
                                               : VQSequenceName::fromText (binding.seqPlayerIdentifier);
            request.options = { binding.seqIndex,
                                binding.seqPlaybackRate,
                                trigger.transpose,
                                trigger.velocityScale,
                                binding.seqLoopMode,
                                sampleOffset,
                                binding.seqFollowGlobalTempo };
            sequences.startSequence (firing.sequences, request);
            return;
        }
    }

    if (! queued.tryPush (event))
        droppedWrites.fetch_add (1, std::memory_order_relaxed);
}

int VQMidiPreprocessor::drainQueuedWrites()
{
    int count = 0;
    for (VQQueuedBinding event; queued.tryPop (event); ++count)
    {
        // Held here: a write may make the instrument publish new maps while this one is applied.
        const auto maps = instrument.findBindingMaps (event.generation);
        if (maps == nullptr)
            continue;
        const BindingList* list = nullptr;
        if (event.list == VQQueuedBinding::List::controller)
            list = maps->findControllerBindings (event.key);
        else if (juce::isPositiveAndBelow (event.key, maps->noteMappings.size()))
            list = &maps->noteMappings[(size_t) event.key]->bindings;
        if (list != nullptr && juce::isPositiveAndBelow (event.index, list->size()))
            instrument.applyBinding ((*list)[(size_t) event.index], event.value, event.minimum, event.maximum,
                                     event.source, event.eventNumber, VQBindingApplication::WriteMode::plain);
    }
    return count;
}
