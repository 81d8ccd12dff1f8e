/*
 * Turns the attributes of a sample element, with those inherited from its group and the groups
 * element, into the settings a zone plays by. Changes go into a draft guarded by the zone's lock,
 * and a Batch publishes the draft, the wave file and the preload together as one const state. The
 * note-time queries read that published state and leave the lock alone. Attaching a file can
 * trigger an asynchronous reload, which reads the loop points again once the file's length and own
 * loop are known, writes file facts back to the tree and then tells the listeners. Code that
 * changes the draft should do so inside a Batch, or intermediate values are published.
 */
#include "engine/VQSamplerSound.h"

#include "engine/VQGroup.h"
#include "engine/VQSampleFolders.h"
#include "engine/VQWaveCache.h"
#include "engine/VQZoneAttributes.h"
#include "engine/VQZoneContext.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "foundation/VQValueText.h"
#include "instrument/VQInstrument.h"

namespace
{
// Binding codes of the two tuning targets a zone's pitch follows.
constexpr int ampType = 1;
constexpr int groupLevel = 2;
constexpr int instrumentLevel = 3;
constexpr int globalTuningParameter = 44;
constexpr int groupTuningParameter = 45;

// Applies one record to a running value, so the order of records counts: from 2, adding 3 and then
// doubling gives 10, while doubling first gives 7. An unknown behaviour leaves the value as it
// was.
float combine (float running, const ModulationRecord& record) noexcept
{
    switch (record.modBehavior)
    {
        case 0: return (float) record.value;
        case 1: return (float) ((double) running + record.value);
        case 2: return (float) ((double) running * record.value);
        default: return running;
    }
}

// One shared tag is enough for a match. A group without tags, or with none in common with the
// record, can still be addressed by its index.
bool recordAddressesGroup (const ModulationRecord& record, const VQGroup& group) noexcept
{
    const auto tags = group.getTags();
    if (tags && tags->count > 0)
    {
        for (int i = 0; i < tags->count; ++i)
            for (int j = 0; j < record.tagCount; ++j)
                if (tags->indices[(size_t) i] == record.tags[(size_t) j])
                    return true;
    }
    return record.groupIndex == group.getIndex();
}

// Messages name a file by the part of its path after the last separator.
juce::String nameOfFile (const juce::String& fullPath)
{
    // Without any separator both searches give -1, so the substring starts at 0 and the whole text
    // is the name.
    return fullPath.substring (juce::jmax (fullPath.lastIndexOfChar ('\\'), fullPath.lastIndexOfChar ('/')) + 1);
}
} // namespace

// Holds the zone's lock for one operation and publishes the draft once at its end.
class VQSamplerSound::Batch
{
public:
    // The lock is a member and therefore taken before the body runs, so batchDepth is changed only
    // under it. The lock is re-entrant, which lets a method with its own Batch be called inside
    // another.
    explicit Batch (VQSamplerSound& z) : zone (z), scopedLock (z.lock) { ++zone.batchDepth; }
    ~Batch()
    {
        // Only the outermost Batch publishes. The members are destroyed after this body, so the
        // lock is still held during publish.
        if (--zone.batchDepth == 0 && zone.draftChanged)
            zone.publish();
    }

private:
    VQSamplerSound& zone;
    const juce::ScopedLock scopedLock;
    JUCE_DECLARE_NON_COPYABLE (Batch)
};

// The address of groupElement is kept, not a copy of the handle, so the caller's ValueTree object
// has to stay alive for as long as the zone reads through it.
VQSamplerSound::VQSamplerSound (VQZoneContext& zoneContext, VQInstrument& owner, VQGroup* zoneGroup, juce::ValueTree sampleElement,
                                const juce::ValueTree& groupElement, juce::ValueTree groupsElement)
    : context (zoneContext), instrument (owner), group (zoneGroup), groupTree (&groupElement), groupsTree (std::move (groupsElement))
{
    loadFromTree (std::move (sampleElement));
}

VQSamplerSound::~VQSamplerSound()
{
    cancelPendingUpdate();
    groupsTree.removeListener (this);
    const juce::ScopedLock sl (lock);
    if (waveFile != nullptr)
    {
        waveFile->removeListener (this);
        context.zoneDetachedFile (*waveFile);
    }
}

void VQSamplerSound::loadFromTree (juce::ValueTree sampleElement)
{
    groupsTree.removeListener (this);
    sampleTree = std::move (sampleElement);
    {
        Batch batch (*this);
        changed();   // the first state is published even when every attribute keeps its default
        // Volume is the one attribute read without inheritance: a volume on the group or groups
        // element does not become the zone's own.
        for (const auto& name : VQZoneAttributes::constructionOrderBeforeControllers())
            readProperty (name, name != VQIds::volume);
        applyControllerRanges();
        for (const auto& name : VQZoneAttributes::constructionOrderAfterControllers())
            readProperty (name, true);
        // The path is only remembered here. Attaching the file is left to applyProperty, so a
        // first load reads its loop points without a file and the reload settles them later.
        pathText = getInheritedProperty (VQIds::path, juce::String(), true).toString();
    }
    groupsTree.addListener (this);
}

// The nearest element wins: sample, then group, then groups, then the default. With inherit off,
// or for a zone without a group, only the sample element is asked, and even the groups element is
// passed over.
juce::var VQSamplerSound::getInheritedProperty (const juce::Identifier& name, const juce::var& defaultValue, bool inherit) const
{
    if (const auto* value = sampleTree.getPropertyPointer (name))
        return *value;
    if (! inherit || group.load() == nullptr)
        return defaultValue;
    if (groupTree != nullptr)
        if (const auto* value = groupTree->getPropertyPointer (name))
            return *value;
    if (const auto* value = groupsTree.getPropertyPointer (name))
        return *value;
    return defaultValue;
}

// Unlike single values, lists add up, outermost element first: "a" on groups, "b,c" on the group
// and "d" on the sample give a, b, c, d. Duplicates are kept.
juce::StringArray VQSamplerSound::getInheritedList (const juce::Identifier& name, bool inherit) const
{
    juce::StringArray tokens;
    const auto add = [&tokens, &name] (const juce::ValueTree& tree)
    {
        if (const auto* value = tree.getPropertyPointer (name))
            tokens.addTokens (value->toString(), ",", "\"");
    };

    if (inherit && group.load() != nullptr)
    {
        add (groupsTree);
        if (groupTree != nullptr)
            add (*groupTree);
    }
    add (sampleTree);
    return tokens;
}

void VQSamplerSound::applyProperty (const juce::Identifier& name, bool inherit)
{
    if (name == VQIds::path)
    {
        // The tree is read only on the message thread. A call from any other thread attaches the
        // path last stored in pathText.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            const juce::ScopedLock sl (lock);
            pathText = getInheritedProperty (VQIds::path, juce::String(), inherit).toString();
        }
        attachFile();
        return;
    }

    Batch batch (*this);
    if (name == VQIds::end || name == VQIds::loopEnd || name == VQIds::loopStart || name == VQIds::loopCrossfade
        || name == VQIds::loopEnabled)
        rereadLoopFrom (name);
    else
        readProperty (name, inherit);
}

// Reads one attribute into the draft and marks it changed, even if the value is the same. Some
// branches write the draft directly and others go through setters that open their own Batch, so
// callers hold an outer Batch to get a single publish. A name that is no zone attribute leaves the
// draft untouched.
void VQSamplerSound::readProperty (const juce::Identifier& name, bool inherit)
{
    const auto number = [&] (double def) { return (double) getInheritedProperty (name, def, inherit); };
    const auto integer = [&] (int def) { return (int) getInheritedProperty (name, def, inherit); };
    const auto flag = [&] (bool def) { return (bool) getInheritedProperty (name, def, inherit); };
    const auto text = [&] (const char* def) { return getInheritedProperty (name, juce::String (def), inherit).toString(); };
    auto& d = draft;

    // The defaults in this chain apply when no element holds the attribute. Pan is written in
    // hundredths, so 50 becomes 0.5, and a sustain of 1.5 is cut to 1. Output routes count from 1
    // in the attribute names but from 0 in the array, and only the first route has the main output
    // as its default.
    if (name == VQIds::enabled)                  d.enabled = flag (true);
    else if (name == VQIds::start)               setStart (integer (0));
    else if (name == VQIds::end)                 setEnd (integer (-1));
    else if (name == VQIds::seqMode)             d.seqMode = VQZoneAttributes::sequenceMode (text ("always"));
    else if (name == VQIds::seqLength)           setSeqLength (integer (0));
    else if (name == VQIds::seqPosition)         setSeqPosition (integer (1));
    else if (name == VQIds::volume)              d.volume = juce::jlimit (0.0f, 16.0f, (float) VQValueText::decibelTextToGain (text ("1")));
    else if (name == VQIds::rootNote)            setRootNote (VQValueText::parseNoteNumber (text ("48")));
    else if (name == VQIds::loVel || name == VQIds::hiVel)   readVelocityRange();
    else if (name == VQIds::loNote || name == VQIds::hiNote) readKeyRange();
    else if (name == VQIds::tuning)              setTuning (number (0.0));
    else if (name == VQIds::pan)                 setPan ((float) number (0.0) / 100.0f);
    else if (name == VQIds::playbackMode)        setPlayFromMemory (text ("auto").toLowerCase() == "memory");
    else if (name == VQIds::ampEnvEnabled)       d.ampEnvEnabled = flag (true);
    else if (name == VQIds::attack)              d.envelope.attack = (float) number (0.0);
    else if (name == VQIds::attackCurve)         d.envelope.attackCurve = (float) number (-100.0);
    else if (name == VQIds::decay)               d.envelope.decay = (float) number (0.0);
    else if (name == VQIds::decayCurve)          d.envelope.decayCurve = (float) number (100.0);
    else if (name == VQIds::sustain)             d.envelope.sustain = juce::jlimit (0.0f, 1.0f, (float) number (1.0));
    else if (name == VQIds::release)             d.envelope.release = (float) number (0.5);
    else if (name == VQIds::releaseCurve)        d.envelope.releaseCurve = (float) number (100.0);
    else if (name == VQIds::pitchKeyTrack)       d.pitchKeyTrack = juce::jlimit (0.0f, 1.0f, (float) number (1.0));
    else if (name == VQIds::trigger)             d.trigger = VQZoneAttributes::triggerMode (text ("attack"));
    else if (name == VQIds::loopCrossfadeMode)   setCrossfadeMode (VQZoneAttributes::crossfadeMode (text ("equal_power")));
    else if (name == VQIds::tags)                readTagList (VQIds::tags, d.tags);
    else if (name == VQIds::silencedByTags)      readTagList (VQIds::silencedByTags, d.silencedByTags);
    else if (name == VQIds::legatoInterval)      d.legatoInterval = integer (VQZoneSettings::anyLegatoInterval);
    else if (name == VQIds::silencingMode)       setSilencingMode (VQZoneAttributes::silencingMode (text ("fast")));
    else if (name == VQIds::previousNote || name == VQIds::previousNotes) readPreviousNotes();
    else if (name == VQIds::ampVelTrack)         d.ampVelTrack = juce::jlimit (0.0f, 1.0f, (float) number (1.0));
    else if (name == VQIds::glideTime)           setGlideTime ((float) number (0.0));
    else if (name == VQIds::glideMode)           setGlideMode (VQZoneAttributes::glideMode (text ("legato")));
    else if (name == VQIds::loopStart || name == VQIds::loopEnd || name == VQIds::loopCrossfade || name == VQIds::loopEnabled)
        readLoopAttribute (name);
    else if (const auto route = VQZoneAttributes::outputTargetRoute (name); route >= 1)
        d.outputs[(size_t) route - 1].target = getOutputBusIndex (text (route == 1 ? "MAIN_OUTPUT" : "NO_OUTPUT"), true);
    else if (const auto volumeRoute = VQZoneAttributes::outputVolumeRoute (name); volumeRoute >= 1)
        d.outputs[(size_t) volumeRoute - 1].volume = (float) number (1.0);
    else if (const auto family = VQZoneAttributes::controllerFamily (name); family.controller >= 0)
    {
        if (family.isTrigger)
            readTriggerRange (family.controller);
        else
            readControllerRange (family.controller);
    }
    else
        return;   // not a zone attribute

    changed();
}

// Loop points are held inside the file and each other at the moment they are read.
void VQSamplerSound::readLoopAttribute (const juce::Identifier& name)
{
    const auto* file = waveFile.get();
    if (name == VQIds::loopStart)
    {
        const auto v = (int) getInheritedProperty (name, file != nullptr ? file->getLoopStart() : 0, true);
        setLoopStart (v);
        // The positions are resolved from the draft as a whole, so the raw value must be stored
        // first and is then replaced by the one that really applies. The loop end and crossfade
        // below work the same way.
        if (const auto effective = draftPositions().loopStart; effective != v)
            setLoopStart (effective);
    }
    else if (name == VQIds::loopEnd)
    {
        const auto v = (int) getInheritedProperty (name, file != nullptr ? file->getLoopEnd() : 0, true);
        setLoopEnd (v);
        if (const auto effective = draftPositions().loopEnd; effective != v)
            setLoopEnd (effective);
    }
    else if (name == VQIds::loopCrossfade)
    {
        const auto v = (int) getInheritedProperty (name, 0, true);
        setLoopCrossfade (v);
        if (const auto effective = draftPositions().crossfade; effective != v)
            setLoopCrossfade (effective);
    }
    else if (name == VQIds::loopEnabled)
    {
        // Without the attribute, a zone loops when it has a loop end, which may come from the
        // file. The loop end therefore has to be read before this.
        setLoopEnabled ((bool) getInheritedProperty (name, draft.loopEnd > 0, true));
    }
}

// Each loop value is clamped against those read before it, so a change re-reads the ones after it
// too: a loop start read while the loop end was still 0 would otherwise stay 0 for good.
void VQSamplerSound::rereadLoopFrom (const juce::Identifier& name)
{
    // The chain is entered at the changed attribute. A new loop end is read, then the endless case
    // is checked, then start and crossfade follow; a new crossfade concerns only itself.
    if (name == VQIds::end)
        readProperty (VQIds::end, true);
    if (name == VQIds::loopEnabled)
        readProperty (VQIds::loopEnabled, true);
    if (name == VQIds::end || name == VQIds::loopEnd)
        readProperty (VQIds::loopEnd, true);
    if (name != VQIds::loopStart && name != VQIds::loopCrossfade)
        endlessLoopRunsToTheEnd();
    if (name != VQIds::loopCrossfade)
        readProperty (VQIds::loopStart, true);
    readProperty (VQIds::loopCrossfade, true);
}

// A loop switched on without an end of its own runs to the zone's last frame.
void VQSamplerSound::endlessLoopRunsToTheEnd()
{
    // A loop end of 0 counts as not given. The file must be open because the zone's last frame is
    // resolved against it.
    if (draft.loopEnabled && draft.loopEnd == 0 && waveFile != nullptr && waveFile->isOpen())
        setLoopEnd (draftPositions().end);
}

void VQSamplerSound::readKeyRange()
{
    const auto lo = VQValueText::parseNoteNumber (getInheritedProperty (VQIds::loNote, "0", true).toString());
    const auto hi = VQValueText::parseNoteNumber (getInheritedProperty (VQIds::hiNote, "127", true).toString());

    std::bitset<VQZoneSettings::numNotes> keys;
    // Both ends are held to valid notes before the loop, so an overlong range cannot index past
    // the set. A low note above the high note leaves the set empty.
    for (int n = juce::jmax (0, lo); n <= juce::jmin (hi, VQZoneSettings::numNotes - 1); ++n)
    {
        keys.set ((size_t) n);
        instrument.setNoteHasSamples (n);
    }
    draft.keys = keys;
}

void VQSamplerSound::readVelocityRange()
{
    draft.loVelocity = (float) (int) getInheritedProperty (VQIds::loVel, 0, true) / 127.0f;
    // A high limit below the low one is raised to it: 100 and 50 give a range that holds only
    // velocity 100/127.
    draft.hiVelocity = juce::jmax ((float) (int) getInheritedProperty (VQIds::hiVel, 127, true) / 127.0f, draft.loVelocity);
}

void VQSamplerSound::readControllerRange (int controller)
{
    const auto lo = (int) getInheritedProperty (VQIds::loCC[(size_t) controller], 0, true);
    const auto hi = (int) getInheritedProperty (VQIds::hiCC[(size_t) controller], 127, true);
    // Stored with an exclusive upper end: 0 to 127 becomes { 0, 128 }, the same value as the
    // unrestricted default. A reversed pair such as 90 and 20 becomes { 90, 90 }, which is empty.
    draft.controllerRanges[(size_t) controller] = { lo, juce::jmax (lo, hi + 1) };
}

void VQSamplerSound::readTriggerRange (int controller)
{
    const auto lo = (int) getInheritedProperty (VQIds::onLoCC[(size_t) controller], -1, true);
    const auto hi = (int) getInheritedProperty (VQIds::onHiCC[(size_t) controller], -1, true);
    // A trigger needs both limits; if either is missing or negative, the controller starts
    // nothing. With 64 and 127 the stored range is { 64, 128 }.
    draft.triggerRanges[(size_t) controller] = (lo < 0 || hi < 0) ? ControllerRange { -1, -1 } : ControllerRange { lo, juce::jmax (lo, hi + 1) };
}

void VQSamplerSound::applyControllerRanges()
{
    Batch batch (*this);
    // Everything goes back to its default first, because the loops below visit only controllers
    // that some element names. A range whose attributes have gone would otherwise survive a new
    // load.
    draft.triggerRanges.fill ({ -1, -1 });
    draft.controllerRanges.fill ({ 0, 128 });

    const juce::ValueTree* sources[] = { &sampleTree, groupTree, &groupsTree };
    for (const auto controller : VQZoneAttributes::controllersNamedIn (sources, 3, false))
        readControllerRange (controller);
    for (const auto controller : VQZoneAttributes::controllersNamedIn (sources, 3, true))
        readTriggerRange (controller);
    changed();
}

// A list is rebuilt from all three elements at every read, so removing a name takes effect.
void VQSamplerSound::readTagList (const juce::Identifier& name, std::vector<int>& into)
{
    std::vector<int> indexes;
    // The new list is built aside and moved in whole, which also drops the indexes of the previous
    // read.
    for (const auto& tagName : getInheritedList (name, true))
        indexes.push_back (instrument.getOrCreateTagIndex (tagName));
    into = std::move (indexes);
}

void VQSamplerSound::readPreviousNotes()
{
    std::bitset<VQZoneSettings::numNotes> notes;
    const auto set = [&notes] (const juce::String& text)
    {
        if (const auto note = VQValueText::parseNoteNumber (text); note >= 0 && note < VQZoneSettings::numNotes)
            notes.set ((size_t) note);
    };

    // The single note and the list are combined. The single note follows the nearest-element rule,
    // while the list gathers entries from all three elements; numbers outside the note range are
    // dropped.
    if (const auto single = getInheritedProperty (VQIds::previousNote, juce::String(), true).toString(); single.isNotEmpty())
        set (single);
    for (const auto& token : getInheritedList (VQIds::previousNotes, true))
        set (token);
    draft.previousNotes = notes;
}

void VQSamplerSound::attachFile()
{
    Batch batch (*this);
    // Setting the same path again is a no-op, so the file, its listener and the preload stay as
    // they are.
    if (waveFile != nullptr && waveFile->getRelativePath() == pathText)
        return;

    if (waveFile != nullptr)
    {
        waveFile->removeListener (this);
        context.zoneDetachedFile (*waveFile);
    }

    waveFile = context.getPool().getOrCreate (pathText);
    // The old preload holds frames of the former file and must not be published with the new one.
    // publish only rebuilds an existing preload, so there is none until setPreloadSize is called
    // again.
    preload = nullptr;
    context.zoneAttachedFile (*waveFile);
    changed();

    // Listen first: whoever opens the file, this zone hears of it; duplicate reloads coalesce.
    waveFile->addListener (this);
    // If the file cannot be opened, the zone stays attached and listening, and a later fileLoaded
    // starts the reload.
    if (waveFile->findAndOpen())
        triggerAsyncUpdate();
    fileName = nameOfFile (waveFile->getFullPath());
}

// Publishes a state with neither file nor preload. pathText is kept, so applying the path property
// attaches a file again.
void VQSamplerSound::detachFromFile()
{
    Batch batch (*this);
    if (waveFile == nullptr)
        return;

    waveFile->removeListener (this);
    context.zoneDetachedFile (*waveFile);
    waveFile = nullptr;
    preload = nullptr;
    changed();
}

// Only requests the reload. Elsewhere the zone changes the file's listeners while holding its own
// lock, so taking that lock here would reverse the order and could deadlock.
void VQSamplerSound::fileLoaded (VQWaveCacheFile&)
{
    // Called with the file's listener lock held, possibly on the loading thread: take no zone lock
    // here. The reload checks which file is attached by then.
    triggerAsyncUpdate();
}

// Runs a waiting reload at once instead of leaving it to the message loop, and does nothing when
// none is waiting.
void VQSamplerSound::flushPendingReload()
{
    handleUpdateNowIfNeeded();
}

// The second half of attaching a file: it settles the loop under the lock, then updates the tree
// and notifies listeners without it. Several requests may have been merged into one call, so it
// works from whatever file is attached now.
void VQSamplerSound::handleAsyncUpdate()
{
    bool fileIsOpen = false;
    {
        Batch batch (*this);
        fileIsOpen = waveFile != nullptr && waveFile->isOpen();
        if (fileIsOpen)
        {
            fileName = nameOfFile (waveFile->getFullPath());
            // The order matters: loop points are limited by the end, and loopEnabled takes its
            // default from the loop end.
            for (const auto* name : { &VQIds::end, &VQIds::loopEnd, &VQIds::loopStart, &VQIds::loopCrossfade, &VQIds::loopEnabled })
                readProperty (*name, true);
            // Extending the loop changes what the start was limited by, so start and crossfade are
            // read again. Take a file of 1000 frames without a loop of its own, with loopEnabled
            // on and loopStart 200: the start is first held to 0, then the loop end becomes 999
            // and the second read gives 200.
            endlessLoopRunsToTheEnd();
            readProperty (VQIds::loopStart, true);
            readProperty (VQIds::loopCrossfade, true);
        }
    }

    // Tree writes happen outside the zone's lock: they call other listeners synchronously.
    if (fileIsOpen)
        writeFileFacts();
    rewritePath();

    // This is reached even when the file is not open, so a listener cannot take the call as proof
    // of usable audio.
    listeners.call ([this] (Listener& l) { l.soundReloaded (*this); });
}

// Stores the file's length, sample rate and loop points on the sample element. The zone excludes
// itself as listener, so its own writes do not come back through valueTreePropertyChanged.
void VQSamplerSound::writeFileFacts()
{
    const auto file = getWaveFile();
    const auto write = [this] (const juce::Identifier& name, const juce::var& value, bool differs)
    {
        if (differs)
            sampleTree.setPropertyExcludingListener (this, name, value, nullptr);
    };

    const auto current = [this] (const juce::Identifier& name) { return sampleTree.getProperty (name, 0); };
    // Values are compared as numbers, so a property held as text, as in a tree loaded from XML, is
    // not rewritten when it already says the same.
    write (VQIds::sysFileLength, file->getLengthInSamples(), (int) current (VQIds::sysFileLength) != file->getLengthInSamples());
    write (VQIds::sysFileSampleRate, file->getSampleRate(), ! juce::exactlyEqual ((double) current (VQIds::sysFileSampleRate), file->getSampleRate()));
    write (VQIds::sysFileLoopStart, file->getLoopStart(), (int) current (VQIds::sysFileLoopStart) != file->getLoopStart());
    write (VQIds::sysFileLoopEnd, file->getLoopEnd(), (int) current (VQIds::sysFileLoopEnd) != file->getLoopEnd());
}

// The stored path follows the file that was found, relative to the sample base folder, on the
// element the zone takes `path` from.
void VQSamplerSound::rewritePath()
{
    // Without a file or a base folder there is nothing to make a relative path from, and the
    // stored path stays as it is.
    const auto file = getWaveFile();
    const auto base = context.getFolders().getSampleBaseFolder();
    if (file == nullptr || base == juce::File())
        return;

    juce::ValueTree holder;
    // The search follows the same order as getInheritedProperty. Writing to the element that
    // supplied the path keeps a shared path shared, instead of giving this zone an override.
    if (sampleTree.hasProperty (VQIds::path))
        holder = sampleTree;
    else if (group.load() != nullptr && groupTree != nullptr && groupTree->hasProperty (VQIds::path))
        holder = *groupTree;
    else if (group.load() != nullptr && groupsTree.hasProperty (VQIds::path))
        holder = groupsTree;
    if (! holder.isValid())
        return;

    const auto relative = juce::File (file->getFullPath()).getRelativePathFrom (base);
    if (relative != holder[VQIds::path].toString())
        holder.setPropertyExcludingListener (this, VQIds::path, relative, nullptr);
}

void VQSamplerSound::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Every zone hears every change under `groups`: compare identities before reading anything.
    const auto isOwn = tree == sampleTree || (groupTree != nullptr && group.load() != nullptr && tree == *groupTree)
                       || tree == groupsTree;
    // Inheritance is switched off for volume as in loadFromTree, so a live change and a fresh load
    // give the same result.
    if (isOwn)
        applyProperty (property, property != VQIds::volume);
}

juce::Result VQSamplerSound::setPreloadSize (int frames)
{
    Batch batch (*this);
    // Remembered before any check, so the request is on record even if no preload can be built
    // now.
    requestedPreloadSize = frames;

    if (waveFile == nullptr || ! waveFile->isOpen())
    {
        VQLog::getInstance().log (500, "Attempted to setPreloadSize() on a sample with a bad file. This hsould never happen.");
        return juce::Result::ok();
    }

    // The same size alone is not enough: after a change of start, loop or file the preload may
    // hold the wrong frames.
    if (preload != nullptr && preload->requestedSize == frames && VQZoneState::preloadFits (preload.get(), draft, waveFile.get()))
        return juce::Result::ok();

    try
    {
        preload = VQZoneState::buildPreload (draft, waveFile, frames);
    }
    catch (const std::bad_alloc&)
    {
        // The assignment never took place, so the previous preload, if there was one, remains in
        // use.
        return juce::Result::fail (fileName + ": out of Memory!");
    }

    changed();
    return juce::Result::ok();
}

// Inside a Batch this only sets the mark, and the outermost Batch publishes later; outside one it
// publishes at once.
void VQSamplerSound::changed()
{
    draftChanged = true;
    if (batchDepth == 0)
        publish();
}

// Makes the draft visible to the note-time queries. It allocates and may rebuild the preload, so
// neither it nor the setters leading here belong on the audio thread.
void VQSamplerSound::publish()
{
    // A change of start or loop makes the preload hold other frames than a note would play: build
    // it again at once rather than let notes start from the wrong audio.
    if (preload != nullptr && ! VQZoneState::preloadFits (preload.get(), draft, waveFile.get()))
    {
        try
        {
            preload = VQZoneState::buildPreload (draft, waveFile, preload->requestedSize);
        }
        catch (const std::bad_alloc&)
        {
            preload = nullptr;   // notes stream from the disk instead
        }
    }

    draftChanged = false;
    // A new const state replaces the current one, which is never altered, so a query that has
    // already read a state goes on with consistent values.
    published.publish (std::make_shared<const VQZoneState> (draft, waveFile, preload));
}

// Works on the draft, not the published state, because during a Batch the published one lacks the
// values just read. The caller must hold the zone's lock.
VQZonePositions VQSamplerSound::draftPositions() const
{
    return VQZonePositions::of (draft, waveFile.get());
}

// Like the queries that follow, this reads the published state without the zone's lock and answers
// no when there is none. Changes made in a Batch are not seen until it ends.
bool VQSamplerSound::appliesToNote (int note)
{
    const auto state = published.read();
    return state && state->settings.appliesToNote (note);
}

bool VQSamplerSound::velocityInRange (float velocity) const noexcept
{
    const auto state = published.read();
    return state && state->settings.velocityInRange (velocity);
}

bool VQSamplerSound::controllersInRange (const int* controllerValues) const noexcept
{
    const auto state = published.read();
    return state && state->settings.controllersInRange (controllerValues);
}

bool VQSamplerSound::controllerTriggers (int controller, int value) const noexcept
{
    const auto state = published.read();
    return state && state->settings.controllerTriggers (controller, value);
}

bool VQSamplerSound::previousNotesMatch (const bool* heldNotes) const noexcept
{
    const auto state = published.read();
    return state && state->settings.previousNotesMatch (heldNotes);
}

bool VQSamplerSound::legatoIntervalMatches (const bool* heldNotes, int note) const noexcept
{
    const auto state = published.read();
    return state && state->settings.legatoIntervalMatches (heldNotes, note);
}

bool VQSamplerSound::isPositionPlayable (juce::int64 position) const noexcept
{
    const auto state = published.read();
    return state && state->isPositionPlayable (position);
}

// For callers without a state at hand. One that already holds a state should pass it to the
// overload below, so that all its values come from the same publish.
float VQSamplerSound::getPitchOffset (const VQModulationData::SubBlock* records) const noexcept
{
    const auto state = published.read();
    return state ? getPitchOffset (*state, records) : 0.0f;
}

// Adds group, global and zone tuning after the records have modified the first two; the zone's own
// tuning is not modulated here. With group 2, global -1, zone 0.5 and a record adding 1 to the
// group, the result is 3 - 1 + 0.5 = 2.5. Null records mean the unmodulated values.
float VQSamplerSound::getPitchOffset (const VQZoneState& state, const VQModulationData::SubBlock* records) const noexcept
{
    const auto* g = group.load();
    auto groupValue = g != nullptr ? g->getTuning() : 0.0f;
    auto globalValue = instrument.getGlobalTuning();

    if (records != nullptr)
    {
        for (const auto& record : *records)
        {
            if (record.type != ampType)
                continue;
            // Each matching record works on the result of the one before it. A zone without a
            // group ignores group records and counts group tuning as 0.
            if (g != nullptr && record.level == groupLevel && record.parameter == groupTuningParameter && recordAddressesGroup (record, *g))
                groupValue = combine (groupValue, record);
            if (record.level == instrumentLevel && record.parameter == globalTuningParameter)
                globalValue = combine (globalValue, record);
        }
    }

    return (float) ((double) (groupValue + globalValue) + state.settings.tuning);
}

int VQSamplerSound::getGroupIndex() const noexcept
{
    const auto* g = group.load();
    return g != nullptr ? g->getIndex() : -1;
}

void VQSamplerSound::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void VQSamplerSound::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

// Setters: each stores its value in the draft and publishes once when something changed.
template <typename T>
void VQSamplerSound::store (T& member, T value)
{
    // An equal value returns before changed(), so repeating a setting costs no publish and no
    // preload check. When called inside another Batch, publishing waits for that one.
    Batch batch (*this);
    if constexpr (std::is_floating_point_v<T>)
    {
        if (juce::exactlyEqual (member, value))
            return;
    }
    else if (member == value)
    {
        return;
    }
    member = value;
    changed();
}

void VQSamplerSound::setStart (int frame)                  { store (draft.start, frame); }
void VQSamplerSound::setLoopStart (int frame)              { store (draft.loopStart, frame); }
void VQSamplerSound::setLoopEnd (int frame)                { store (draft.loopEnd, frame); }
void VQSamplerSound::setLoopCrossfade (int frames)         { store (draft.loopCrossfade, frames); }
void VQSamplerSound::setCrossfadeMode (CrossfadeMode mode) { store (draft.crossfadeMode, mode); }
void VQSamplerSound::setLoopEnabled (bool enabled)         { store (draft.loopEnabled, enabled); }
void VQSamplerSound::setPlayFromMemory (bool memory)       { store (draft.playFromMemory, memory); }
// Limits are applied before the comparison in store, so asking for a pan of 2 when it is already 1
// changes nothing.
void VQSamplerSound::setPan (float newPan)                 { store (draft.pan, juce::jlimit (-1.0f, 1.0f, newPan)); }
void VQSamplerSound::setSeqLength (int length)             { store (draft.seqLength, juce::jlimit (0, 99, length)); }
void VQSamplerSound::setSeqPosition (int position)         { store (draft.seqPosition, position); }
void VQSamplerSound::setGlideTime (float seconds)          { store (draft.glideTime, juce::jlimit (0.0f, 10.0f, seconds)); }
void VQSamplerSound::setGlideMode (GlideMode mode)         { store (draft.glideMode, mode); }
void VQSamplerSound::setSilencingMode (SilencingMode mode) { store (draft.silencingMode, mode); }
void VQSamplerSound::setRootNote (int note)                { store (draft.rootNote, note); }
void VQSamplerSound::setTuning (double semitones)          { store (draft.tuning, semitones); }

// Resolves -1 to the last frame and cuts values beyond the file: for 1000 frames, -1 and 1001 both
// become 999, while 1000 is stored unchanged. Without a file the number is kept as given, and
// handleAsyncUpdate reads the attribute again once one is open.
void VQSamplerSound::setEnd (int frame)
{
    Batch batch (*this);
    if (waveFile != nullptr)
    {
        const auto last = waveFile->getLengthInSamples() - 1;
        if (frame == -1 || frame > last + 1)
            frame = last;
    }
    store (draft.end, frame);
}

// Returns a copy of the draft, which can be ahead of what the note-time queries see while a Batch
// is open on the same thread.
VQZoneSettings VQSamplerSound::getSettings() const
{
    const juce::ScopedLock sl (lock);
    return draft;
}

// The returned pointer shares ownership, so the file object stays valid for the caller even if the
// zone detaches from it afterwards.
std::shared_ptr<VQWaveCacheFile> VQSamplerSound::getWaveFile() const
{
    const juce::ScopedLock sl (lock);
    return waveFile;
}

juce::String VQSamplerSound::getFileName() const
{
    const juce::ScopedLock sl (lock);
    return fileName;
}

// This is the size last asked for, which does not mean that a preload of that size exists.
int VQSamplerSound::getRequestedPreloadSize() const
{
    const juce::ScopedLock sl (lock);
    return requestedPreloadSize;
}

// Uses the test by which publish decides on a rebuild, applied to the draft.
bool VQSamplerSound::isPreloadValid() const
{
    const juce::ScopedLock sl (lock);
    return VQZoneState::preloadFits (preload.get(), draft, waveFile.get());
}
