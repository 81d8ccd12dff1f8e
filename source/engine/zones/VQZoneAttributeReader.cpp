/*
 * Turns the text attributes of a zone's preset elements into typed settings. read is the
 * dispatcher: it matches a name, fetches the raw value through get or getList, then converts and
 * limits it. Attributes that only make sense together, such as the lo/hi pairs, are read as a unit
 * whichever of them was named. End and loop points depend on each other and on the file, so
 * readAfterFileOpened and readLoopFrom call read in a fixed order. A later loop attribute is
 * limited against what the earlier ones left in the settings.
 */
#include "engine/zones/VQZoneAttributeReader.h"

#include "engine/streaming/VQWaveCacheFile.h"
#include "engine/zones/VQZoneAttributes.h"
#include "engine/zones/VQZoneState.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQPresetNumber.h"
#include "foundation/VQValueText.h"
#include "instrument/VQInstrument.h"

// Keeps references and a pointer, not copies, so the elements and the instrument must outlive the
// reader. No attribute is read yet.
VQZoneAttributeReader::VQZoneAttributeReader (const juce::ValueTree& sampleElement, const juce::ValueTree* groupElement,
                                              const juce::ValueTree& groupsElement, VQInstrument& owner)
    : sample (sampleElement)
    , group (groupElement)
    , groups (groupsElement)
    , instrument (owner)
{
}

// The nearest element that has the attribute wins outright. With no volume on the sample, 0.5 on
// the group and 0.8 on `groups`, the result is 0.5; with inherit false it is the default.
juce::var VQZoneAttributeReader::get (const juce::Identifier& name, const juce::var& defaultValue, bool inherit) const
{
    if (const auto* value = sample.getPropertyPointer (name))
        return *value;
    // Without a group even the `groups` element is skipped, not only the group itself.
    if (! inherit || ! groupPresent)
        return defaultValue;
    // A null group element does not end the search: `groups` is still asked.
    if (group != nullptr)
        if (const auto* value = group->getPropertyPointer (name))
            return *value;
    if (const auto* value = groups.getPropertyPointer (name))
        return *value;
    return defaultValue;
}

// Unlike get, a nearer element adds to the list instead of replacing it. With "a,b" on `groups`
// and "b" on the sample the tokens are a, b, b: duplicates stay, in that order.
juce::StringArray VQZoneAttributeReader::getList (const juce::Identifier& name, bool inherit) const
{
    juce::StringArray tokens;
    const auto add = [&tokens, &name] (const juce::ValueTree& tree)
    {
        // Commas inside double quotes do not split. Tokens are not trimmed here, so "a, b" yields
        // a second token that starts with a space.
        if (const auto* value = tree.getPropertyPointer (name))
            tokens.addTokens (value->toString(), ",", "\"");
    };

    if (inherit && groupPresent)
    {
        add (groups);
        if (group != nullptr)
            add (*group);
    }
    add (sample);
    return tokens;
}

// The inherit flag governs the values fetched in this method. The velocity, key and controller
// ranges, the tag and previous-note lists and the loop points go to helpers that inherit whatever
// the flag says. For an unknown name the settings stay untouched.
bool VQZoneAttributeReader::read (const juce::Identifier& name, bool inherit, const VQWaveCacheFile* file,
                                  VQZoneSettings& s) const
{
    // Attribute text may hold anything: integers saturate, reals that are not finite read as the default.
    const auto number = [&] (double def) { return VQPresetNumber::toFinite (get (name, def, inherit), def); };
    const auto integer = [&] (int def) { return VQPresetNumber::toInt (get (name, def, inherit)); };
    const auto flag = [&] (bool def) { return (bool) get (name, def, inherit); };
    const auto text = [&] (const char* def) { return get (name, juce::String (def), inherit).toString(); };
    using namespace VQZoneAttributes;

    // Identifiers are pooled strings, so these comparisons are cheap pointer tests; the output and
    // controller families, which must parse the name's text, come last. Routes count from 1 and
    // the array from 0, so "output3Target" sets outputs[2]. Without an attribute, route 1 goes to
    // MAIN_OUTPUT and the others to NO_OUTPUT. Pan is written in percent: -50 becomes -0.5, and
    // 150 is held at 1.
    if (name == VQIds::enabled)
        s.enabled = flag (true);
    else if (name == VQIds::start)
        s.start = juce::jmax (0, integer (0));
    else if (name == VQIds::end)
        s.end = resolveEnd (juce::jmax (-1, integer (-1)), file);
    else if (name == VQIds::seqMode)
        s.seqMode = sequenceMode (text ("always"));
    else if (name == VQIds::seqLength)
        s.seqLength = clampSeqLength (integer (0));
    else if (name == VQIds::seqPosition)
        s.seqPosition = integer (1);
    else if (name == VQIds::volume)
        s.volume = juce::jlimit (0.0f, 16.0f,
                                 (float) VQPresetNumber::toFinite (VQValueText::decibelTextToGain (text ("1")), 1.0));
    else if (name == VQIds::rootNote)
        s.rootNote = VQValueText::parseNoteNumber (text ("48"));
    else if (name == VQIds::loVel || name == VQIds::hiVel)
        readVelocityRange (s);
    else if (name == VQIds::loNote || name == VQIds::hiNote)
        readKeyRange (s);
    else if (name == VQIds::tuning)
        s.tuning = number (0.0);
    else if (name == VQIds::pan)
        s.pan = clampPan ((float) number (0.0) / 100.0f);
    else if (name == VQIds::playbackMode)
        s.playFromMemory = text ("auto").toLowerCase() == "memory";
    else if (name == VQIds::ampEnvEnabled)
        s.ampEnvEnabled = flag (true);
    else if (name == VQIds::attack)
        s.envelope.attack = (float) number (0.0);
    else if (name == VQIds::attackCurve)
        s.envelope.attackCurve = (float) number (-100.0);
    else if (name == VQIds::decay)
        s.envelope.decay = (float) number (0.0);
    else if (name == VQIds::decayCurve)
        s.envelope.decayCurve = (float) number (100.0);
    else if (name == VQIds::sustain)
        s.envelope.sustain = juce::jlimit (0.0f, 1.0f, (float) number (1.0));
    else if (name == VQIds::release)
        s.envelope.release = (float) number (0.5);
    else if (name == VQIds::releaseCurve)
        s.envelope.releaseCurve = (float) number (100.0);
    else if (name == VQIds::pitchKeyTrack)
        s.pitchKeyTrack = juce::jlimit (0.0f, 1.0f, (float) number (1.0));
    else if (name == VQIds::trigger)
        s.trigger = triggerMode (text ("attack"));
    else if (name == VQIds::loopCrossfadeMode)
        s.crossfadeMode = crossfadeMode (text ("equal_power"));
    else if (name == VQIds::tags)
        s.tags = readTagList (VQIds::tags);
    else if (name == VQIds::silencedByTags)
        s.silencedByTags = readTagList (VQIds::silencedByTags);
    else if (name == VQIds::legatoInterval)
        s.legatoInterval = integer (VQZoneSettings::anyLegatoInterval);
    else if (name == VQIds::silencingMode)
        s.silencingMode = silencingMode (text ("fast"));
    else if (name == VQIds::previousNote || name == VQIds::previousNotes)
        s.previousNotes = readPreviousNotes();
    else if (name == VQIds::ampVelTrack)
        s.ampVelTrack = juce::jlimit (0.0f, 1.0f, (float) number (1.0));
    else if (name == VQIds::glideTime)
        s.glideTime = clampGlideTime ((float) number (0.0));
    else if (name == VQIds::glideMode)
        s.glideMode = glideMode (text ("legato"));
    else if (name == VQIds::loopStart || name == VQIds::loopEnd || name == VQIds::loopCrossfade ||
             name == VQIds::loopEnabled)
        readLoopAttribute (name, file, s);
    else if (const auto route = outputTargetRoute (name); route >= 1)
        s.outputs[(size_t) route - 1].target =
            getOutputBusIndex (text (route == 1 ? "MAIN_OUTPUT" : "NO_OUTPUT"), true);
    else if (const auto volumeRoute = outputVolumeRoute (name); volumeRoute >= 1)
        s.outputs[(size_t) volumeRoute - 1].volume = VQPresetNumber::toGain (get (name, 1.0, inherit), 1.0f);
    else if (const auto family = controllerFamily (name); family.controller >= 0)
        family.isTrigger ? readTriggerRange (family.controller, s) : readControllerRange (family.controller, s);
    else
        return false;

    // True means the name was recognised, not that the attribute was present: a missing one has
    // just put its default into the settings.
    return true;
}

// Loop points are held inside the file and each other at the moment they are read.
void VQZoneAttributeReader::readLoopAttribute (const juce::Identifier& name, const VQWaveCacheFile* file,
                                               VQZoneSettings& s) const
{
    // Each position is stored raw first, because VQZonePositions::of works from the settings as a
    // whole; the limited value then replaces the raw one. The order in which these attributes are
    // read therefore affects the result.
    if (name == VQIds::loopStart)
    {
        // Without an attribute the file's own loop point applies, or 0 when there is no file.
        s.loopStart = VQPresetNumber::toInt (get (name, file != nullptr ? file->getLoopStart() : 0, true));
        s.loopStart = VQZonePositions::of (s, file).loopStart;
    }
    else if (name == VQIds::loopEnd)
    {
        s.loopEnd = VQPresetNumber::toInt (get (name, file != nullptr ? file->getLoopEnd() : 0, true));
        s.loopEnd = VQZonePositions::of (s, file).loopEnd;
    }
    else if (name == VQIds::loopCrossfade)
    {
        s.loopCrossfade = VQPresetNumber::toInt (get (name, 0, true));
        s.loopCrossfade = VQZonePositions::of (s, file).crossfade;
    }
    else if (name == VQIds::loopEnabled)
    {
        // With no attribute the loop is on exactly when a loop end is set, so loopEnd must have
        // been read before: 44100 gives on, 0 gives off.
        s.loopEnabled = (bool) get (name, s.loopEnd > 0, true);
    }
}

void VQZoneAttributeReader::readAfterFileOpened (const VQWaveCacheFile* file, VQZoneSettings& s) const
{
    // loopEnabled comes last because its default looks at loopEnd, and the loop points follow the
    // end that limits them.
    for (const auto* name :
         { &VQIds::end, &VQIds::loopEnd, &VQIds::loopStart, &VQIds::loopCrossfade, &VQIds::loopEnabled })
        read (*name, true, file, s);
    // This may move loopEnd from 0 to the zone's last frame. The start and crossfade above were
    // limited against the old value, so both are read again from their attributes.
    endlessLoopRunsToTheEnd (file, s);
    read (VQIds::loopStart, true, file, s);
    read (VQIds::loopCrossfade, true, file, s);
}

// Without this a loop start read while the loop end was still 0 would stay 0 for good.
void VQZoneAttributeReader::readLoopFrom (const juce::Identifier& changed, const VQWaveCacheFile* file,
                                          VQZoneSettings& s) const
{
    // Re-reads only what depends on the change. A new end renews the loop end, start and
    // crossfade; a new loopEnd the start and crossfade; a new loopStart itself and the crossfade;
    // a new loopCrossfade only itself.
    if (changed == VQIds::end)
        read (VQIds::end, true, file, s);
    // Read before the endless-loop step below, which tests the fresh flag.
    if (changed == VQIds::loopEnabled)
        read (VQIds::loopEnabled, true, file, s);
    if (changed == VQIds::end || changed == VQIds::loopEnd)
        read (VQIds::loopEnd, true, file, s);
    // A new start or crossfade cannot change whether the loop has an end, so the step is left out
    // for them.
    if (changed != VQIds::loopStart && changed != VQIds::loopCrossfade)
        endlessLoopRunsToTheEnd (file, s);
    if (changed != VQIds::loopCrossfade)
        read (VQIds::loopStart, true, file, s);
    read (VQIds::loopCrossfade, true, file, s);
}

// A loop switched on without an end of its own runs to the zone's last frame.
void VQZoneAttributeReader::endlessLoopRunsToTheEnd (const VQWaveCacheFile* file, VQZoneSettings& s)
{
    // A loop end of 0 counts as not set, so an explicit loopEnd="0" is treated like a missing one.
    // An end that is already above 0 is left alone.
    if (s.loopEnabled && s.loopEnd == 0 && file != nullptr && file->isOpen())
        s.loopEnd = VQZonePositions::of (s, file).end;
}

void VQZoneAttributeReader::readKeyRange (VQZoneSettings& s) const
{
    // Both bounds are read whichever one changed, since the key set is rebuilt from the pair. The
    // defaults are text because note values go through the note parser.
    const auto lo = VQValueText::parseNoteNumber (get (VQIds::loNote, "0", true).toString());
    const auto hi = VQValueText::parseNoteNumber (get (VQIds::hiNote, "127", true).toString());

    s.keys.reset();
    // The bounds are clipped to the valid notes, which keeps the bitset index in range. 60 to 64
    // sets five keys; a low note above the high one leaves the set empty.
    for (int n = juce::jmax (0, lo); n <= juce::jmin (hi, VQZoneSettings::numNotes - 1); ++n)
    {
        s.keys.set ((size_t) n);
        // The instrument's flag is only ever set here: narrowing a zone's range later does not
        // take it back.
        instrument.setNoteHasSamples (n);
    }
}

void VQZoneAttributeReader::readVelocityRange (VQZoneSettings& s) const
{
    // Velocities are stored as fractions of 127, so 64 becomes about 0.504. The upper bound is
    // raised to the lower when they cross: 100 and 20 both end at 100 / 127.
    s.loVelocity = (float) VQPresetNumber::toInt (get (VQIds::loVel, 0, true)) / 127.0f;
    s.hiVelocity = juce::jmax ((float) VQPresetNumber::toInt (get (VQIds::hiVel, 127, true)) / 127.0f, s.loVelocity);
}

void VQZoneAttributeReader::readControllerRange (int controller, VQZoneSettings& s) const
{
    // Controller values end at 127: a larger upper bound means all of them, without overflowing.
    const auto lo = VQPresetNumber::toInt (get (VQIds::loCC[(size_t) controller], 0, true));
    const auto hi = juce::jmin (127, VQPresetNumber::toInt (get (VQIds::hiCC[(size_t) controller], 127, true)));
    // The upper bound is stored one past the last value: 0 to 127 becomes { 0, 128 }. Crossed
    // bounds such as 100 and 50 collapse to { 100, 100 }.
    s.controllerRanges[(size_t) controller] = { lo, juce::jmax (lo, hi + 1) };
}

void VQZoneAttributeReader::readTriggerRange (int controller, VQZoneSettings& s) const
{
    // A trigger needs both bounds. With only the lower one given, the other stays -1 and the pair
    // becomes { -1, -1 }, the same as no trigger; 64 and 127 give { 64, 128 }.
    const auto lo = VQPresetNumber::toInt (get (VQIds::onLoCC[(size_t) controller], -1, true));
    const auto hi = juce::jmin (127, VQPresetNumber::toInt (get (VQIds::onHiCC[(size_t) controller], -1, true)));
    s.triggerRanges[(size_t) controller] =
        (lo < 0 || hi < 0) ? ControllerRange{ -1, -1 } : ControllerRange{ lo, juce::jmax (lo, hi + 1) };
}

void VQZoneAttributeReader::readControllerRanges (VQZoneSettings& s) const
{
    // Everything goes back to its default first, since the loops below visit only controllers that
    // some attribute names. Without this, a removed attribute would leave its old range behind.
    s.triggerRanges.fill ({ -1, -1 });
    s.controllerRanges.fill ({ 0, 128 });

    // The group pointer may be null; controllersNamedIn skips it. A number named only in the group
    // is harmless for a zone without one, as get then returns the defaults.
    const juce::ValueTree* elements[] = { &sample, group, &groups };
    for (const auto controller : VQZoneAttributes::controllersNamedIn (elements, 3, false))
        readControllerRange (controller, s);
    for (const auto controller : VQZoneAttributes::controllersNamedIn (elements, 3, true))
        readTriggerRange (controller, s);
}

// A list is rebuilt from all three elements at every read, so removing a name takes effect.
std::vector<int> VQZoneAttributeReader::readTagList (const juce::Identifier& name) const
{
    // Indexes keep the order of the tokens, including repeats. A name the instrument does not know
    // yet gets its tag created here.
    std::vector<int> indexes;
    for (const auto& tagName : getList (name, true))
        indexes.push_back (instrument.getOrCreateTagIndex (tagName));
    return indexes;
}

std::bitset<VQZoneSettings::numNotes> VQZoneAttributeReader::readPreviousNotes() const
{
    // The single note and the list are merged: previousNote 60 with previousNotes "62,64" sets
    // three bits, and repeats fall together. The single note follows the nearest element, while
    // the list gathers from all of them.
    std::bitset<VQZoneSettings::numNotes> notes;
    const auto set = [&notes] (const juce::String& text)
    {
        // The range test must come before the cast: a negative note would turn into a huge index,
        // and bitset::set throws on one.
        if (const auto note = VQValueText::parseNoteNumber (text); note >= 0 && note < VQZoneSettings::numNotes)
            notes.set ((size_t) note);
    };

    // Missing or empty text is not parsed, so it adds no note.
    if (const auto single = get (VQIds::previousNote, juce::String(), true).toString(); single.isNotEmpty())
        set (single);
    for (const auto& token : getList (VQIds::previousNotes, true))
        set (token);
    return notes;
}
