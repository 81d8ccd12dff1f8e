// VQInstrument: the MIDI binding maps, the note sequences and the entry to the binding application.
#include "instrument/VQInstrument.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "foundation/VQRandomId.h"
#include "foundation/VQValueText.h"

#include <algorithm>

// Records kept in the maps do not listen to their elements: a published record never changes, and
// the maps are built again when an element under `midi` changes.
VQBinding VQInstrument::parseKeptBinding (const juce::ValueTree& element)
{
    VQBinding binding (*this);
    binding.parse (element);
    // Set after parse(), so the 0..1 input range stands whatever parse() left in the translation.
    binding.translation.inputMinimum = 0.0;
    binding.translation.inputMaximum = 1.0;
    // The made-up name goes into the binding record only. It comes from a list keyed by element,
    // so parsing the same element again after an edit under `midi` gives the same name.
    if (! element.hasProperty (VQIds::seqPlayerIdentifier))
        binding.seqPlayerIdentifier = getStableSequenceName (element);
    return binding;
}

BindingList VQInstrument::parseBindingList (const juce::ValueTree& parent)
{
    BindingList list;
    for (const auto& child : parent)
        if (child.hasType (VQIds::binding))
            list.push_back (parseKeptBinding (child));
    return list;
}

void VQInstrument::reportMidiError (const juce::String& message)
{
    // The reporter is optional; the log gets the message either way.
    if (reportError)
        reportError (message);
    VQLog::getInstance().debug (message);
}

void VQInstrument::parseMidiBindings()
{
    // Writing `_uid` in parseNoteBinding() can call the tree listener, which leads back here
    // through midiOrSequencesChanged(). The flag ends that nested call at once, and the scoped
    // setter restores it on return.
    if (parsingMidi)
        return;
    const juce::ScopedValueSetter<bool> parsing (parsingMidi, true);

    const auto previous = bindingMaps.writerView();
    auto maps = std::make_shared<VQBindingMaps>();
    // Control bindings come from the panel rather than `midi`, so they are carried over.
    // Controller, velocity and note bindings start empty: a controller list added by
    // getControllerBindings() or registerControllerBinding() lasts past this point only if its
    // elements are in `midi`.
    if (previous != nullptr)
        maps->controlBindings = previous->controlBindings;

    BindingList velocity;
    for (const auto& child : midiTree)
    {
        if (child.hasType (VQIds::velocity))
        {
            for (auto& binding : parseBindingList (child))
                velocity.push_back (std::move (binding));
        }
        else if (child.hasType (VQIds::cc))
        {
            // A missing `number` reads as 0 and so binds controller 0. The negated test also
            // rejects NaN, which fails both comparisons. A fraction is cut off when the map is
            // filled: 7.9 becomes controller 7, while 127.5 is reported and skipped.
            const auto number = (double) child.getProperty (VQIds::number, 0);
            if (! (number >= 0.0 && number <= 127.0))
            {
                reportMidiError ("Invalid CC Number " + VQValueText::formatGeneralNumber (number) +
                                 " in MIDI bindings.");
                continue;
            }
            // Assignment replaces the list, so of two `cc` elements with the same number the later
            // one wins. Several `velocity` elements are joined into one list instead.
            maps->controllerBindings[(int) number] = std::make_shared<const BindingList> (parseBindingList (child));
        }
        else if (child.hasType (VQIds::note))
        {
            parseNoteBinding (child, *maps, previous != nullptr ? *previous : VQBindingMaps());
        }
    }
    // Set even when there are no velocity bindings, so the pointer in a published map is never
    // null here.
    maps->velocityBindings = std::make_shared<const BindingList> (std::move (velocity));
    maps->generation = ++bindingMapsBuilt;
    publishBindingMaps (std::move (maps));
}

void VQInstrument::parseNoteBinding (const juce::ValueTree& element, VQBindingMaps& maps, const VQBindingMaps& previous)
{
    const auto noteText = element.getProperty (VQIds::note, juce::String()).toString();
    const auto eventType = element.getProperty (VQIds::eventType, "any").toString();
    if (eventType != "note_on" && eventType != "note_off" && eventType != "any")
    {
        reportMidiError ("Invalid eventType " + eventType + " in MIDI bindings.");
        return;
    }

    juce::StringArray pieces;
    pieces.addTokens (noteText, "-", {});
    // A single note is a range of one: "60" gives low = high = 60. With a dash the first two
    // pieces replace both values, so "48-60" gives 48 and 60; further pieces are ignored and the
    // ends are not put in order.
    int low = VQValueText::parseNoteNumber (noteText), high = low;
    if (pieces.size() >= 2)
    {
        low = VQValueText::parseNoteNumber (pieces[0]);
        high = VQValueText::parseNoteNumber (pieces[1]);
    }
    // Both ends must lie in 0..127. Returning here, before the mapping is made, leaves the element
    // without a new `_uid`.
    if (! juce::isPositiveAndBelow (low, 128) || ! juce::isPositiveAndBelow (high, 128))
    {
        reportMidiError ("Invalid MIDI Note " + noteText + " in MIDI bindings.");
        return;
    }

    auto mapping = std::make_shared<MIDINoteMapping>();
    const auto uid = element[VQIds::sysUid].toString();
    // An id is kept only if the last published maps had it, so a mapping keeps its identity when
    // `midi` is read again. If two elements carry the same known id, the first in tree order keeps
    // it and the second gets a new one; the next read then finds both known and writes nothing.
    const bool known = uid.isNotEmpty() && std::any_of (previous.noteMappings.begin(), previous.noteMappings.end(),
                                                        [&uid] (const auto& m) { return m->uid == uid; });
    // A preset may carry a `_uid` no mapping has (or the same one twice): it gets a new one.
    const bool taken = std::any_of (maps.noteMappings.begin(), maps.noteMappings.end(),
                                    [&uid] (const auto& m) { return m->uid == uid; });
    if (known && ! taken)
    {
        mapping->uid = uid;
    }
    else
    {
        mapping->uid = VQRandomId::generateRandomId();
        // ValueTree is a handle, so the temporary copy writes to the same element despite the
        // const reference. The null undo manager keeps the id out of the undo history.
        juce::ValueTree (element).setProperty (VQIds::sysUid, mapping->uid, nullptr);
    }

    mapping->bindings = parseBindingList (element);
    // "any", also the default when `eventType` is missing, sets both flags; "note_on" or
    // "note_off" sets just its own.
    mapping->reactsToNoteOn = eventType == "note_on" || eventType == "any";
    mapping->reactsToNoteOff = eventType == "note_off" || eventType == "any";
    mapping->lowNote = low;
    mapping->highNote = high;
    mapping->swallowNotes = (bool) element.getProperty (VQIds::swallowNotes, false);
    mapping->enabled = (bool) element.getProperty (VQIds::enabled, true);
    maps.noteMappings.push_back (std::move (mapping));
}

std::shared_ptr<const BindingList> VQInstrument::getControllerBindings (int controller, bool insert)
{
    const auto& maps = bindingMaps.writerView();
    if (maps != nullptr)
        if (const auto found = maps->controllerBindings.find (controller); found != maps->controllerBindings.end())
            return found->second;

    auto empty = std::make_shared<const BindingList>();
    if (insert)
    {
        // Published maps must not change, so the entry goes into a copy with its own generation.
        // The copy shares the existing lists through their pointers.
        auto next = maps != nullptr ? std::make_shared<VQBindingMaps> (*maps) : std::make_shared<VQBindingMaps>();
        next->controllerBindings[controller] = empty;
        next->generation = ++bindingMapsBuilt;
        publishBindingMaps (std::move (next));
    }
    return empty;
}

std::shared_ptr<const BindingList> VQInstrument::getControlBindings (int controlIndex) const
{
    if (const auto& maps = bindingMaps.writerView(); maps != nullptr)
        if (const auto found = maps->controlBindings.find (controlIndex); found != maps->controlBindings.end())
            return found->second;
    return std::make_shared<const BindingList>();
}

void VQInstrument::registerControllerBinding (int controller, const juce::ValueTree& bindingElement)
{
    const auto& maps = bindingMaps.writerView();
    auto next = maps != nullptr ? std::make_shared<VQBindingMaps> (*maps) : std::make_shared<VQBindingMaps>();
    // The list is copied too, since readers may still hold the published one. Passing false keeps
    // the look-up from publishing an extra map for a controller that has no list yet.
    auto list = std::make_shared<BindingList> (*getControllerBindings (controller, false));
    list->push_back (parseKeptBinding (bindingElement));
    next->controllerBindings[controller] = std::move (list);
    next->generation = ++bindingMapsBuilt;
    publishBindingMaps (std::move (next));
}

void VQInstrument::publishBindingMaps (std::shared_ptr<const VQBindingMaps> maps)
{
    recentBindingMaps.push_back (maps);
    // With a limit of 8, publishing generation 9 drops generation 1, and findBindingMaps (1) then
    // returns null.
    if (recentBindingMaps.size() > numRecentBindingMaps)
        recentBindingMaps.erase (recentBindingMaps.begin());
    bindingMaps.publish (std::move (maps));
}

std::shared_ptr<const VQBindingMaps> VQInstrument::findBindingMaps (int64_t generation) const
{
    for (const auto& maps : recentBindingMaps)
        if (maps->generation == generation)
            return maps;
    return nullptr;
}

void VQInstrument::publishNoteSequences()
{
    noteSequences.publish (std::make_shared<const VQNoteSequences> (VQNoteSequences::read (noteSequencesTree)));
}

void VQInstrument::publishEmptyBindings()
{
    recentBindingMaps.clear(); // writes queued for the preset that goes are dropped
    auto maps = std::make_shared<VQBindingMaps>();
    maps->velocityBindings = std::make_shared<const BindingList>();
    // The counter runs on across presets, so a generation number from the old preset can never
    // match a map of the new one.
    maps->generation = ++bindingMapsBuilt;
    publishBindingMaps (std::move (maps));
    noteSequences.publish (std::make_shared<const VQNoteSequences>());
    stableSequenceNames.clear();
}

void VQInstrument::midiOrSequencesChanged (const juce::ValueTree& tree)
{
    // The validity checks matter because two invalid ValueTree handles compare equal. isAChildOf()
    // matches at any depth, so an edit to a binding inside a `note` also rebuilds the maps.
    if (midiTree.isValid() && (tree == midiTree || tree.isAChildOf (midiTree)))
        parseMidiBindings();
    else if (noteSequencesTree.isValid() && (tree == noteSequencesTree || tree.isAChildOf (noteSequencesTree)))
        publishNoteSequences();
}

void VQInstrument::applyBinding (const VQBinding& binding, double value, float minimum, float maximum,
                                 BindingSource source, int eventNumber, VQBindingApplication::WriteMode mode)
{
    bindingApplication.apply (binding, value, minimum, maximum, source, eventNumber, mode);
}

// Names of elements that left the preset are dropped as new ones are asked for.
juce::String VQInstrument::getStableSequenceName (const juce::ValueTree& bindingElement)
{
    stableSequenceNames.erase (std::remove_if (stableSequenceNames.begin(), stableSequenceNames.end(),
                                               [] (const auto& entry) { return ! entry.first.getParent().isValid(); }),
                               stableSequenceNames.end());
    // Handles are equal when they refer to the same element, not when contents match, so two
    // identical bindings get different names.
    for (const auto& [element, name] : stableSequenceNames)
        if (element == bindingElement)
            return name;
    stableSequenceNames.emplace_back (bindingElement, VQRandomId::generateRandomId());
    return stableSequenceNames.back().second;
}
