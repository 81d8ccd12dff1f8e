/*
 * Turns one `binding` element of the preset tree into plain fields and keeps them current for
 * records attached to the tree. setTree and both parse overloads end in the same parse(), which
 * reads the attributes anew and lets readTags resolve the tag names through the instrument. Only
 * setTree registers a listener, and from then on a property change on the element runs parse()
 * again. `listening` records that a registration has to be undone, so stopListening comes before
 * `element` is replaced.
 */
#include "instrument/VQBinding.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQRandomId.h"
#include "foundation/VQValueText.h"
#include "instrument/VQInstrument.h"

VQBinding::VQBinding (VQInstrument& instrument)
    : owner (&instrument)
{
}

// The listener base starts empty and `listening` keeps its default of false, so a copy of an
// attached record shares the element but needs its own setTree to follow it.
VQBinding::VQBinding (const VQBinding& other)
    : VQBindingFields (other)
    , juce::ValueTree::Listener()
    , owner (other.owner)
    , element (other.element)
{
}

VQBinding& VQBinding::operator= (const VQBinding& other)
{
    if (this != &other)
    {
        // Must come before `element` is assigned: a ValueTree keeps its listeners across
        // assignment, so this record would otherwise go on listening, now to the other record's
        // element.
        stopListening();
        VQBindingFields::operator= (other);
        owner = other.owner;
        element = other.element;
    }
    return *this;
}

VQBinding::~VQBinding()
{
    stopListening();
}

void VQBinding::setTree (juce::ValueTree bindingElement)
{
    stopListening();
    element = std::move (bindingElement);
    parse();
    // Registered on the member, because listeners belong to the ValueTree object they were added
    // to and not to the shared node behind it.
    element.addListener (this);
    listening = true;
}

void VQBinding::parse (juce::ValueTree bindingElement)
{
    stopListening();
    element = std::move (bindingElement);
    parse();
}

// The order matters: `position` reads the level and type, and tags may add elements to the preset.
void VQBinding::parse()
{
    const auto& e = element;
    const auto integer = [&e] (const juce::Identifier& name, int otherwise)
    { return (int) e.getProperty (name, otherwise); };
    const auto number = [&e] (const juce::Identifier& name, double otherwise)
    { return (double) e.getProperty (name, otherwise); };
    const auto text = [&e] (const juce::Identifier& name, const juce::String& otherwise = {})
    { return e.getProperty (name, otherwise).toString(); };

    busIndex = integer (VQIds::busIndex, -1);
    bindingIndex = integer (VQIds::bindingIndex, -1);
    colorIndex = integer (VQIds::colorIndex, -1);
    level = VQBindingCodes::levelFromText (text (VQIds::level));
    modAmount = (float) juce::jlimit (-1.0, 1.0, text (VQIds::modAmount, "0").getDoubleValue());
    modBehavior = VQBindingCodes::modBehaviorFromText (text (VQIds::modBehavior));
    // `midiElementIndex` wins over `noteIndex`: with 2 and 5 given the result is 2, with neither
    // it is -1.
    noteIndex = integer (VQIds::midiElementIndex, integer (VQIds::noteIndex, -1));
    stateIndex = integer (VQIds::stateIndex, -1);
    type = VQBindingCodes::typeFromText (text (VQIds::type));
    controlIndex = integer (VQIds::controlIndex, -1);
    effectIndex = integer (VQIds::effectIndex, -1);
    enabled = (bool) e.getProperty (VQIds::enabled, true);
    factor = (float) number (VQIds::factor, 1.0);
    groupIndex = integer (VQIds::groupIndex, -1);
    modulatorIndex = integer (VQIds::modulatorIndex, -1);

    // Older presets give one `position` for whichever index their level and type address; an
    // explicit index wins, and one position can fill two indices.
    if (e.hasProperty (VQIds::position))
    {
        // With position 3, a group-level amp binding gets groupIndex 3, while a group-level effect
        // binding gets effectIndex 3 and keeps groupIndex at -1. An index written as -1 counts as
        // not given.
        const auto position = text (VQIds::position).getIntValue();
        const auto fill = [position] (int& index)
        {
            if (index == -1)
                index = position;
        };
        const bool groupOrInstrument = level == BindingLevel::group || level == BindingLevel::instrument;

        if (level == BindingLevel::bus)
            fill (busIndex);
        if (type == BindingType::effect && groupOrInstrument)
            fill (effectIndex);
        if ((type == BindingType::amp || type == BindingType::general) && groupOrInstrument)
            fill (groupIndex);
        if (type == BindingType::modulator && groupOrInstrument)
            fill (modulatorIndex);
        if (type == BindingType::labeledKnob)
            fill (controlIndex);
    }

    identifier = text (VQIds::identifier);
    // Holds the index as of this parse. VQBindingApplication::applyTag looks `identifier` up again
    // when the binding fires.
    identifierTag = identifier.isEmpty() ? -1 : owner->findTagIndex (identifier);
    parameter = VQBindingCodes::parameterFromName (text (VQIds::parameter));
    seqIndex = integer (VQIds::seqIndex, -1);
    seqLoopMode = VQBindingCodes::loopModeFromText (text (VQIds::seqLoopMode));
    seqFollowGlobalTempo = (bool) e.getProperty (VQIds::seqFollowGlobalTempo, true);
    seqPlaybackRate = (float) juce::jlimit (0.001, 8096.0, number (VQIds::seqPlaybackRate, 1.0));
    // Without a name of its own every parse draws a new one, so each firing runs its own sequence.
    seqPlayerIdentifier =
        e.hasProperty (VQIds::seqPlayerIdentifier) ? text (VQIds::seqPlayerIdentifier) : VQRandomId::generateRandomId();
    seqTrackMidiInputVelocity = (float) number (VQIds::seqTrackMidiInputVelocity, 1.0);
    seqTranspose = integer (VQIds::seqTranspose, 0);
    seqTransposeWithRootNote = VQValueText::parseNoteNumber (text (VQIds::seqTransposeWithRootNote, "-1"));
    seqTriggerBehavior = VQBindingCodes::triggerBehaviorFromText (text (VQIds::seqTriggerBehavior, "midi_key"));
    readTags (text (VQIds::tags));

    translation.readFrom (e);
}

// Names split at commas (not inside double quotes) and are taken as written, untrimmed; an empty
// name between two commas is a name too. Names past the 128th are ignored and create nothing.
void VQBinding::readTags (const juce::String& tagText)
{
    // Starting from zero makes a re-parse replace the earlier tags; old entries beyond the new
    // count stay in the array but are not counted.
    numTags = 0;

    juce::StringArray names;
    names.addTokens (tagText, ",", "\"");

    for (const auto& name : names)
    {
        if (numTags >= maxTags)
            break;
        tagIndices[(size_t) numTags++] = owner->getOrCreateTagIndex (name);
    }
}

juce::var VQBinding::translate (double value, double minimum, double maximum) const
{
    return translation.apply (value, factor, minimum, maximum);
}

void VQBinding::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // A ValueTree listener also hears property changes further down the tree. The comparison holds
    // for the same node alone, so a change in a child element does not cause a re-parse.
    if (tree == element)
        parse();
}

void VQBinding::stopListening()
{
    if (listening)
        element.removeListener (this);
    listening = false;
}
