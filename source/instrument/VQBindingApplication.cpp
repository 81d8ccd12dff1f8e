/*
 * Carries out parsed bindings: a number comes in, is translated, and ends as an attribute in the
 * preset tree or as a call to the sequence host. `apply` is the entry; it translates once and
 * picks a handler by level, and the handler narrows type and indices down to one element or a set
 * of groups. The tables at the top map a parameter to the attribute name that kind of element
 * uses, and a parameter without a row writes nothing. Attribute changes go through `write`, which
 * picks the undo manager. Because a write can fire further bindings before it returns, `depth` and
 * `activeMode` describe the firing in progress.
 */
#include "instrument/VQBindingApplication.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "foundation/VQTreeChildren.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSampleTag.h"

#include <initializer_list>

namespace
{
using P = BindingParameter;

// `name` points at a string literal, so the pointer that `find` returns outlives the temporary
// table it came from.
struct Attribute
{
    P parameter;
    const char* name;
};

// Returns null when the table has no row for the parameter; callers take that as "this element has
// no such attribute" and write nothing.
const char* find (std::initializer_list<Attribute> table, P parameter)
{
    for (const auto& entry : table)
        if (entry.parameter == parameter)
            return entry.name;
    return nullptr;
}

// OUTPUT_4_TARGET has no attribute: no parameter name reaches output4Target.
const char* outputAttribute (P parameter)
{
    return find ({ { P::output1Volume, "output1Volume" },
                   { P::output1Target, "output1Target" },
                   { P::output2Volume, "output2Volume" },
                   { P::output2Target, "output2Target" },
                   { P::output3Volume, "output3Volume" },
                   { P::output3Target, "output3Target" },
                   { P::output4Volume, "output4Volume" },
                   { P::output5Volume, "output5Volume" },
                   { P::output5Target, "output5Target" },
                   { P::output6Volume, "output6Volume" },
                   { P::output6Target, "output6Target" },
                   { P::output7Volume, "output7Volume" },
                   { P::output7Target, "output7Target" },
                   { P::output8Volume, "output8Volume" },
                   { P::output8Target, "output8Target" } },
                 parameter);
}

// Shared by groups, the instrument and envelope modulators, so a row added here becomes writable
// on all three.
const char* envelopeAttribute (P parameter)
{
    return find ({ { P::envAttack, "attack" },
                   { P::envAttackCurve, "attackCurve" },
                   { P::envDecay, "decay" },
                   { P::envDecayCurve, "decayCurve" },
                   { P::envRelease, "release" },
                   { P::envReleaseCurve, "releaseCurve" },
                   { P::envSustain, "sustain" } },
                 parameter);
}

// Falls through the shared envelope and output tables before its own. Some parameters are spelled
// differently from the instrument's table: ampVolume is "modVolume" here and "volume" there, pan
// is "groupPan" here and "globalPan" there.
const char* groupAttribute (P parameter)
{
    if (const auto* name = envelopeAttribute (parameter))
        return name;
    if (const auto* name = outputAttribute (parameter))
        return name;
    return find ({ { P::ampVelTrack, "ampVelTrack" },
                   { P::ampVolume, "modVolume" },
                   { P::enabled, "enabled" },
                   { P::loopStart, "loopStart" },
                   { P::loopEnd, "loopEnd" },
                   { P::glideTime, "glideTime" },
                   { P::groupTuning, "groupTuning" },
                   { P::pan, "groupPan" },
                   { P::sampleStart, "start" },
                   { P::sampleEnd, "end" } },
                 parameter);
}

// Has no output or `enabled` rows, so at instrument level those parameters write nothing.
// applyInstrument writes the names found here on the element that holds the groups.
const char* instrumentAttribute (P parameter)
{
    if (const auto* name = envelopeAttribute (parameter))
        return name;
    return find ({ { P::ampVelTrack, "ampVelTrack" },
                   { P::ampVolume, "volume" },
                   { P::loopStart, "loopStart" },
                   { P::loopEnd, "loopEnd" },
                   { P::glideTime, "glideTime" },
                   { P::globalTuning, "globalTuning" },
                   { P::pan, "globalPan" },
                   { P::sampleStart, "start" },
                   { P::sampleEnd, "end" } },
                 parameter);
}

// The effect's type decides which parameters count: fxMix gives "mix" for a chorus but null for a
// delay. Two parameters may also share one attribute name, as fxWetLevel does for a delay and
// fxReverbWetLevel for a reverb. `enabled` is answered before the type is looked at, so it works
// for a type not listed here too.
const char* effectAttribute (const juce::String& type, P parameter)
{
    if (parameter == P::enabled)
        return "enabled";
    // The rows are spelled out as Attribute because `auto` has to deduce the list's element type;
    // the list is a named local so that its rows live until `find` has read them.
    const auto filter = { Attribute{ P::fxFilterFrequency, "frequency" },
                          Attribute{ P::fxFilterResonance, "resonance" } };
    if (type == "chorus")
        return find ({ { P::fxMix, "mix" }, { P::fxModDepth, "modDepth" }, { P::fxModRate, "modRate" } }, parameter);
    if (type == "convolution")
        return find ({ { P::fxMix, "mix" }, { P::fxIrFile, "irFile" } }, parameter);
    if (type == "delay")
        return find ({ { P::fxWetLevel, "wetLevel" },
                       { P::fxDelayTime, "delayTime" },
                       { P::fxDelayTimeFormat, "delayTimeFormat" },
                       { P::fxStereoOffset, "stereoOffset" },
                       { P::fxFeedback, "feedback" } },
                     parameter);
    if (type == "bandpass" || type == "lowpass" || type == "lowpass_1pl" || type == "lowpass_4pl" || type == "highpass")
        return find (filter, parameter);
    if (type == "peak" || type == "notch")
        return find ({ { P::fxFilterFrequency, "frequency" }, { P::fxFilterQ, "q" }, { P::fxFilterGain, "gain" } },
                     parameter);
    if (type == "gain")
        return find ({ { P::level, "level" } }, parameter);
    if (type == "limiter")
        return find ({ { P::fxThreshold, "threshold" } }, parameter);
    if (type == "phaser")
        return find ({ { P::fxMix, "mix" },
                       { P::fxModDepth, "modDepth" },
                       { P::fxModRate, "modRate" },
                       { P::fxCenterFrequency, "centerFrequency" },
                       { P::fxFeedback, "feedback" } },
                     parameter);
    if (type == "pitch_shift")
        return find ({ { P::fxMix, "mix" }, { P::fxPitchShift, "pitchShift" } }, parameter);
    if (type == "reverb")
        return find ({ { P::fxReverbWetLevel, "wetLevel" },
                       { P::fxReverbRoomSize, "roomSize" },
                       { P::fxReverbDamping, "damping" } },
                     parameter);
    if (type == "wave_folder")
        return find ({ { P::fxDrive, "drive" }, { P::fxThreshold, "threshold" } }, parameter);
    if (type == "wave_shaper")
        return find (
            { { P::fxDrive, "drive" }, { P::fxOutputLevel, "outputLevel" }, { P::fxDriveBoost, "driveBoost" } },
            parameter);
    return nullptr;
}

// The sample and loop bounds, which applyGroup writes to one group and then stops, even when tags
// select more.
bool isFirstGroupOnly (P parameter)
{
    return parameter == P::loopStart || parameter == P::loopEnd || parameter == P::sampleStart ||
           parameter == P::sampleEnd;
}

// Stores a real boolean in place of the translated number: 0.0 becomes false, and any other
// number, such as 0.25, becomes true.
juce::var asBoolean (const juce::var& value)
{
    return juce::var ((bool) value);
}

// Loop modes and trigger behaviours are words in a `binding` element: a number is turned into its
// word, so that a knob can choose one; a text passes as written.
juce::var asWord (const juce::var& value, std::initializer_list<const char*> words)
{
    if (value.isString())
        return value;
    // The cast drops the fraction, so 2.9 picks the word at index 2. A number outside the list is
    // handed back unchanged.
    const auto index = (int) value;
    return juce::isPositiveAndBelow (index, (int) words.size()) ? juce::var (*(words.begin() + index)) : value;
}

// Counts children of whatever type, so callers must check the type of what they get. A position of
// -1, one past the end, or an invalid parent gives an invalid tree, which fails those type checks.
juce::ValueTree childAt (const juce::ValueTree& parent, int position)
{
    return juce::isPositiveAndBelow (position, parent.getNumChildren()) ? parent.getChild (position)
                                                                        : juce::ValueTree();
}
} // namespace

// Reads nothing but its arguments. The trigger behaviour decides between start and stop, the
// source decides where the note comes from, and the transposition and velocity scale follow from
// those.
VQSequenceTrigger VQSequenceTrigger::from (const VQBindingFields& binding, const juce::var& translated,
                                           BindingSource source, int eventNumber) noexcept
{
    VQSequenceTrigger trigger;
    switch (binding.seqTriggerBehavior)
    {
        case SeqTriggerBehavior::on:
            trigger.start = true;
            break;
        case SeqTriggerBehavior::off:
            trigger.start = false;
            break;
        // Follows the key: a note-off stops the sequence, while a note-on, a control or a
        // controller starts it.
        case SeqTriggerBehavior::midiKey:
            trigger.start = source != BindingSource::noteOff;
            break;
    }
    trigger.namedByNote = source == BindingSource::noteOn || source == BindingSource::noteOff;
    const auto& fixed = binding.translation.fixedValue;
    // A note event brings its own number. Other sources have none, so the binding's fixed value
    // stands in, limited to 0..127 (200 becomes 127), or 0 when there is none.
    trigger.note = trigger.namedByNote ? eventNumber : (fixed.isVoid() ? 0 : juce::jlimit (0, 127, (int) fixed));
    // With a root note of 60, note 64 transposes by 4 and note 57 by -3. A negative root note
    // switches this off and seqTranspose applies.
    trigger.transpose =
        binding.seqTransposeWithRootNote < 0 ? binding.seqTranspose : trigger.note - binding.seqTransposeWithRootNote;
    // Blends between full level and the translated value. With tracking 0.25 and a value of 0.5
    // the scale is 0.125 + 0.75 = 0.875; tracking 0 gives 1 whatever the value, and tracking 1
    // gives the value itself.
    trigger.velocityScale =
        binding.seqTrackMidiInputVelocity * (float) (double) translated + (1.0f - binding.seqTrackMidiInputVelocity);
    return trigger;
}

VQBindingApplication::VQBindingApplication (VQInstrument& owner)
    : instrument (owner)
{
}

void VQBindingApplication::write (juce::ValueTree element, const juce::Identifier& attribute, const juce::var& value,
                                  WriteMode mode)
{
    // A null undo manager skips the history alone: the tree still changes and its listeners are
    // still told, so plain writes fire dependent bindings as well.
    if (element.isValid())
        element.setProperty (attribute, value, mode == WriteMode::undoable ? instrument.getUndoManager() : nullptr);
}

// The order of the guards matters: a disabled binding leaves before the depth check and so causes
// no warning, and both guards come before the translation.
void VQBindingApplication::apply (const VQBinding& binding, double value, float minimum, float maximum,
                                  BindingSource source, int eventNumber, WriteMode mode)
{
    if (! binding.enabled)
        return;
    // `depth` is 0 for the outermost firing, so eight nested firings run (depth 0 to 7) and the
    // ninth is dropped.
    if (depth >= maxDepth)
    {
        VQLog::getInstance().warning ("A binding fired " + juce::String (maxDepth) +
                                      " bindings deep was dropped: bindings in this preset feed each other");
        return;
    }
    // Both setters must stand before the switch, since the writes below can re-enter `apply`. They
    // restore the enclosing firing's depth and mode on whichever way this scope is left.
    const juce::ScopedValueSetter<int> nested (depth, depth + 1);
    const juce::ScopedValueSetter<WriteMode> moded (activeMode, mode);

    const auto translated = binding.translate (value, minimum, maximum);
    auto& log = VQLog::getInstance();
    // Tested first so that the message strings are not built for each value of a sweep when debug
    // logging is off.
    if (log.getMinimumLevel() <= VQLog::debugLevel)
        log.debug ("Translation: " + juce::String (value) + " ----> " + translated.toString());

    switch (binding.level)
    {
        case BindingLevel::bus:
            applyBus (binding, translated, mode);
            break;
        case BindingLevel::group:
            applyGroup (binding, translated, mode);
            break;
        case BindingLevel::instrument:
            applyInstrument (binding, translated, source, eventNumber, mode);
            break;
        case BindingLevel::midi:
            applyMidiBinding (binding, translated, mode);
            break;
        case BindingLevel::tag:
            applyTag (binding, translated, mode);
            break;
        case BindingLevel::ui:
            instrument.applyUiBinding (binding, translated, mode);
            break;
        case BindingLevel::none:
            break;
    }
}

void VQBindingApplication::applyBus (const VQBinding& binding, const juce::var& value, WriteMode mode)
{
    // The bus is found by busIndex alone; tags play no part at this level.
    const auto bus = VQTreeChildren::getChildWithTypeAt (instrument.getBusesTree(), VQIds::bus, binding.busIndex);
    if (! bus.isValid())
        return;
    if (binding.type == BindingType::amp)
    {
        // busVolume is the bus's own parameter and is not in the shared output table, so it is
        // tested separately.
        const auto* name = binding.parameter == P::busVolume ? "busVolume" : outputAttribute (binding.parameter);
        if (name != nullptr)
            write (bus, name, value, mode);
    }
    else if (binding.type == BindingType::effect)
    {
        // A bus without an `effects` child is left as it is; applyEffect ignores whatever is not
        // an `effect` element.
        const auto effects = bus.getChildWithName (VQIds::effects);
        applyEffect (binding, value, VQTreeChildren::getChildWithTypeAt (effects, VQIds::effect, binding.effectIndex),
                     mode);
    }
}

// Writes one value to the groups chosen by index or tag. What does not depend on the group is
// settled before the loop, so a binding with an unknown parameter, or an effect binding without an
// index, leaves before anything is touched or created.
void VQBindingApplication::applyGroup (const VQBinding& binding, const juce::var& value, WriteMode mode)
{
    const bool ampOrGeneral = binding.type == BindingType::amp || binding.type == BindingType::general;
    if (! ampOrGeneral && ! (binding.type == BindingType::effect && binding.effectIndex >= 0))
        return;
    const auto* name = ampOrGeneral ? groupAttribute (binding.parameter) : nullptr;
    if (ampOrGeneral && name == nullptr)
        return;

    // Group objects and `group` elements are paired by position: object j supplies the tags and
    // element j receives the write, so both must keep the same order.
    for (int j = 0; j < instrument.getNumGroups(); ++j)
    {
        const auto* group = instrument.getGroupObject (j);
        // Index and tags add up: with groupIndex 1 and a tag carried by groups 1 and 3, both
        // groups are written, once each. An index of -1 leaves the choice to the tags.
        bool selected = j == binding.groupIndex;
        for (int t = 0; ! selected && t < binding.numTags; ++t)
            selected = group->hasTag (binding.tagIndices[(size_t) t]);
        if (! selected)
            continue;

        auto element = VQTreeChildren::getChildWithTypeAt (instrument.getGroupsTree(), VQIds::group, j);
        if (! ampOrGeneral)
        {
            auto effects = element.getChildWithName (VQIds::effects);
            if (! effects.isValid() && element.isValid())
            {
                effects = juce::ValueTree (VQIds::effects);
                // Uses the same undo choice as `write`, so a plain firing puts nothing in the
                // history here either. The new container is still empty, so applyEffect has
                // nothing to write for this group in this pass.
                element.appendChild (effects, mode == WriteMode::undoable ? instrument.getUndoManager() : nullptr);
            }
            applyEffect (binding, value,
                         VQTreeChildren::getChildWithTypeAt (effects, VQIds::effect, binding.effectIndex), mode);
            continue;
        }
        write (element, name, binding.parameter == P::enabled ? asBoolean (value) : value, mode);
        // The lowest position wins, not the explicit index: for sampleStart with groupIndex 2 and
        // a tag on group 0, group 0 is written and the loop ends before reaching group 2.
        if (isFirstGroupOnly (binding.parameter))
            return;
    }
}

void VQBindingApplication::applyInstrument (const VQBinding& binding, const juce::var& value, BindingSource source,
                                            int eventNumber, WriteMode mode)
{
    const auto type = binding.type;
    if (type == BindingType::amp || type == BindingType::general)
    {
        if (binding.parameter == P::allNotesOff)
        {
            // The value is not looked at: firing the binding is enough. A plain firing does
            // nothing here.
            if (sequences != nullptr && mode == WriteMode::undoable)
                sequences->stopAllSequences();
        }
        else if (const auto* name = instrumentAttribute (binding.parameter))
        {
            // Written once on the element that holds the groups, not on each group.
            write (instrument.getGroupsTree(), name, value, mode);
        }
    }
    else if (type == BindingType::effect)
    {
        applyEffect (
            binding, value,
            VQTreeChildren::getChildWithTypeAt (instrument.getEffectsTree(), VQIds::effect, binding.effectIndex), mode);
    }
    else if (type == BindingType::modulator)
    {
        // Modulators are counted by position among all children, because `lfo` and `envelope`
        // elements share one list; applyModulator then checks which of them it got.
        applyModulator (binding, value, childAt (instrument.getModulatorsTree(), binding.modulatorIndex), mode);
    }
    else if (type == BindingType::noteSequence)
    {
        applySequence (binding, value, source, eventNumber, mode);
    }
}

void VQBindingApplication::applySequence (const VQBinding& binding, const juce::var& value, BindingSource source,
                                          int eventNumber, WriteMode mode)
{
    if (binding.seqIndex < 0)
        return;
    const auto sequence =
        VQTreeChildren::getChildWithTypeAt (instrument.getNoteSequencesTree(), VQIds::sequence, binding.seqIndex);
    if (! sequence.isValid())
        return;
    // Handled before the host and mode are checked: the rate is an ordinary attribute, so plain
    // firings change it too, and no host is needed.
    if (binding.parameter == P::rate)
    {
        write (sequence, VQIds::rate, value, mode);
        return;
    }
    if (sequences == nullptr || mode != WriteMode::undoable)
        return;

    const auto trigger = VQSequenceTrigger::from (binding, value, source, eventNumber);
    const auto& element = binding.getElement();
    // Start and stop must arrive at the same name. Note 60 on sequence 2 gives
    // "MIDI_NOTE_60_SEQUENCE_2" for both note-on and note-off. Otherwise the element is asked
    // whether it has a name, because the parsed field is filled in either case: without the
    // attribute it holds a random name that changes with each parse, so the instrument supplies
    // one instead.
    const auto name = trigger.namedByNote
                          ? "MIDI_NOTE_" + juce::String (eventNumber) + "_SEQUENCE_" + juce::String (binding.seqIndex)
                      : element.hasProperty (VQIds::seqPlayerIdentifier) ? binding.seqPlayerIdentifier
                                                                         : instrument.getStableSequenceName (element);
    // Also called to stop a sequence; `trigger.start` tells the host which is meant.
    sequences->startSequence (binding, trigger, name);
}

void VQBindingApplication::applyTag (const VQBinding& binding, const juce::var& value, WriteMode mode)
{
    if (binding.identifier.isEmpty())
        return;
    if (binding.type != BindingType::amp && binding.type != BindingType::general)
        return;
    // Looked up by name at each firing rather than through `identifierTag`, which is as old as the
    // last parse.
    const auto index = instrument.findTagIndex (binding.identifier);
    if (index < 0)
    {
        VQLog::getInstance().debug ("Couldn't find tag: " + binding.identifier);
        return;
    }
    const auto tag = instrument.getTag (index)->getTree();
    // At tag level ampVolume and tagVolume mean the same attribute.
    if (binding.parameter == P::ampVolume || binding.parameter == P::tagVolume)
        write (tag, VQIds::volume, value, mode);
    else if (binding.parameter == P::tagEnabled)
        write (tag, VQIds::enabled, value, mode);
}

// The common last step for bus, group and instrument effects. An index that led nowhere arrives as
// an invalid tree and fails the type check. The effect's `type` is read at the time of firing, so
// after a change of type the same binding follows the new type's table.
void VQBindingApplication::applyEffect (const VQBinding& binding, const juce::var& value, juce::ValueTree effect,
                                        WriteMode mode)
{
    if (! effect.hasType (VQIds::effect))
        return;
    if (const auto* name = effectAttribute (effect[VQIds::type].toString(), binding.parameter))
        write (effect, name, binding.parameter == P::enabled ? asBoolean (value) : value, mode);
}

// An invalid or unknown modulator matches neither type, `name` stays null and nothing is written.
// modAmount is tested separately for envelopes because the shared envelope table has no row for
// it.
void VQBindingApplication::applyModulator (const VQBinding& binding, const juce::var& value, juce::ValueTree modulator,
                                           WriteMode mode)
{
    const char* name = nullptr;
    if (modulator.hasType ("lfo"))
        name = find ({ { P::frequency, "frequency" }, { P::modAmount, "modAmount" }, { P::shape, "shape" } },
                     binding.parameter);
    else if (modulator.hasType ("envelope"))
        name = binding.parameter == P::modAmount ? "modAmount" : envelopeAttribute (binding.parameter);
    if (name != nullptr)
        write (modulator, name, value, mode);
}

// The address has two steps: noteIndex picks a child of the MIDI element, counting `cc` and `note`
// children together, and bindingIndex picks a child within it. If a noteBinding's index lands on a
// `cc`, the type check fails and nothing is written. velocityBinding ignores noteIndex and uses
// the first `velocity` child.
void VQBindingApplication::applyMidiBinding (const VQBinding& binding, const juce::var& value, WriteMode mode)
{
    const auto& midi = instrument.getMidiTree();
    const auto element = childAt (midi, binding.noteIndex);
    const auto type = binding.type;
    if (type == BindingType::ccBinding && element.hasType (VQIds::cc))
        applyBindingElementBinding (binding, value, childAt (element, binding.bindingIndex), mode);
    else if (type == BindingType::note && element.hasType (VQIds::note) && binding.parameter == P::enabled)
        write (element, VQIds::enabled, asBoolean (value), mode);
    else if (type == BindingType::noteBinding && element.hasType (VQIds::note))
        applyBindingElementBinding (binding, value, childAt (element, binding.bindingIndex), mode);
    else if (type == BindingType::velocityBinding)
        applyBindingElementBinding (binding, value,
                                    childAt (midi.getChildWithName (VQIds::velocity), binding.bindingIndex), mode);
}

// Changes how another binding behaves by editing its element; a VQBinding attached to that element
// re-parses on the change. The values written must therefore be ones that VQBinding::parse can
// read back.
void VQBindingApplication::applyBindingElementBinding (const VQBinding& binding, const juce::var& value,
                                                       juce::ValueTree element, WriteMode mode)
{
    if (! element.hasType (VQIds::binding))
        return;
    // Going through float rounds the number to the precision the parsed float fields have, so two
    // doubles that differ by less count as equal and the second write changes nothing. For
    // seqIndex the parser drops the fraction: 2.7 is read as 2.
    const auto number = [&value] { return juce::var ((double) (float) (double) value); };
    const auto parameter = binding.parameter;
    // In the word lists below the order is the mapping: loop mode 0 is "once" and 4 is
    // "random_no_repeat", so reordering a list changes what a knob position selects. The root note
    // is passed on as it is because the parser reads that attribute as text.
    if (parameter == P::enabled)
        write (element, VQIds::enabled, asBoolean (value), mode);
    else if (parameter == P::seqIndex)
        write (element, VQIds::seqIndex, number(), mode);
    else if (parameter == P::seqPlaybackRate)
        write (element, VQIds::seqPlaybackRate, number(), mode);
    else if (parameter == P::seqTransposeWithRootNote)
        write (element, VQIds::seqTransposeWithRootNote, value, mode);
    else if (parameter == P::seqTranspose)
        write (element, VQIds::seqTranspose, (int) value, mode);
    else if (parameter == P::seqTrackMidiInputVelocity)
        write (element, VQIds::seqTrackMidiInputVelocity, number(), mode);
    else if (parameter == P::seqLoopMode)
        write (element, VQIds::seqLoopMode,
               asWord (value, { "once", "forward", "reverse", "random", "random_no_repeat" }), mode);
    else if (parameter == P::seqTriggerBehavior)
        write (element, VQIds::seqTriggerBehavior, asWord (value, { "on", "off", "midi_key" }), mode);
}
