/*
 * Keeps the writable side of a sample zone: attributes, file and preload form a draft under one
 * lock, and each finished operation hands readers a fresh immutable state. Construction fills the
 * draft from the trees and stores the path as text; attaching resolves that text to a pooled file
 * and opens it. A successful open schedules a reload, which reads the values that depend on the
 * file, writes its facts and path back into the trees and then tells the listeners. Setters and
 * tree changes take the same route through Batch, changed() and publish(), so several writes end
 * in one state.
 */
#include "engine/zones/VQSamplerSound.h"

#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/zones/VQZoneAttributes.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"

namespace
{
// Messages name a file by the part of its path after the last separator.
juce::String nameOfFile (const juce::String& fullPath)
{
    // With no separator both searches give -1, so the substring starts at 0 and keeps the whole
    // text. For "a/b.wav" the later separator is at 1 and the result is "b.wav".
    return fullPath.substring (juce::jmax (fullPath.lastIndexOfChar ('\\'), fullPath.lastIndexOfChar ('/')) + 1);
}
} // namespace

// Holds the zone's lock for one operation and publishes the draft once at its end.
class VQSamplerSound::Batch
{
public:
    explicit Batch (VQSamplerSound& z)
        : zone (z)
        , scopedLock (z.lock)
    {
        // The depth is guarded by the zone's lock, which the initialiser list has already taken.
        // The lock is re-entrant, so an operation may open a Batch inside another one on the same
        // thread.
        ++zone.batchDepth;
    }
    ~Batch()
    {
        // This body runs before the scopedLock member is destroyed, so publish() still holds the
        // lock. An inner Batch only lowers the depth; the outermost one publishes.
        if (--zone.batchDepth == 0 && zone.draftChanged)
            zone.publish();
    }

private:
    VQSamplerSound& zone;
    const juce::ScopedLock scopedLock;
    JUCE_DECLARE_NON_COPYABLE (Batch)
};

// Only the address of groupElement is kept, so it must refer to a tree object that outlives the
// zone's use of it, not to a temporary.
VQSamplerSound::VQSamplerSound (VQZoneContext& zoneContext, VQInstrument& owner, VQGroup* zoneGroup,
                                juce::ValueTree sampleElement, const juce::ValueTree& groupElement,
                                juce::ValueTree groupsElement)
    : context (zoneContext)
    , instrument (owner)
    , group (zoneGroup)
    , groupTree (&groupElement)
    , groupsTree (std::move (groupsElement))
    , reader (sampleTree, groupTree, groupsTree, owner)
{
    // The reader must know whether a group exists before loadFromTree() asks it for inherited
    // values.
    reader.setHasGroup (zoneGroup != nullptr);
    loadFromTree (std::move (sampleElement));
}

VQSamplerSound::~VQSamplerSound()
{
    cancelPendingUpdate();
    groupsTree.removeListener (this);
    const juce::ScopedLock sl (lock);
    if (waveFile != nullptr)
    {
        // The pool or other zones may keep the file alive after this zone, so its list must not go
        // on holding a pointer to this listener.
        waveFile->removeListener (this);
        context.zoneDetachedFile (*waveFile);
    }
}

void VQSamplerSound::loadFromTree (juce::ValueTree sampleElement)
{
    // The zone may be loaded again with another element, so it stops listening while the tree is
    // swapped and the draft filled. The listener goes back on `groups` because a ValueTree also
    // reports changes in its descendants, which covers the group and sample elements.
    groupsTree.removeListener (this);
    sampleTree = std::move (sampleElement);
    {
        Batch batch (*this);
        changed(); // the first state is published even when every attribute keeps its default
        // Volume alone is read without inheritance, here and in valueTreePropertyChanged(); the
        // two places must agree.
        for (const auto& name : VQZoneAttributes::constructionOrderBeforeControllers())
            readProperty (name, name != VQIds::volume);
        applyControllerRanges();
        for (const auto& name : VQZoneAttributes::constructionOrderAfterControllers())
            readProperty (name, true);
        // Only the text is stored here. The file is attached when applyProperty() is called for
        // `path`.
        pathText = getInheritedProperty (VQIds::path, juce::String(), true).toString();
    }
    groupsTree.addListener (this);
}

juce::var VQSamplerSound::getInheritedProperty (const juce::Identifier& name, const juce::var& defaultValue,
                                                bool inherit) const
{
    return reader.get (name, defaultValue, inherit);
}

juce::StringArray VQSamplerSound::getInheritedList (const juce::Identifier& name, bool inherit) const
{
    return reader.getList (name, inherit);
}

void VQSamplerSound::applyProperty (const juce::Identifier& name, bool inherit)
{
    if (name == VQIds::path)
    {
        // Trees may be read on the message thread only. Another thread skips this step and
        // attaches the text stored earlier, which is why pathText is written under the lock.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            const juce::ScopedLock sl (lock);
            pathText = getInheritedProperty (VQIds::path, juce::String(), inherit).toString();
        }
        attachFile();
        return;
    }

    Batch batch (*this);
    if (name == VQIds::end || name == VQIds::loopEnd || name == VQIds::loopStart || name == VQIds::loopCrossfade ||
        name == VQIds::loopEnabled)
    {
        // These five are read together with the attached file, and a state is published even if no
        // value moved. Other attributes publish only when the reader reports a change.
        reader.readLoopFrom (name, waveFile.get(), draft);
        changed();
    }
    else
    {
        readProperty (name, inherit);
    }
}

// Writes straight into the draft, so the caller must already hold a Batch. Without one, each
// changed attribute would be published separately and without the lock.
void VQSamplerSound::readProperty (const juce::Identifier& name, bool inherit)
{
    if (reader.read (name, inherit, waveFile.get(), draft))
        changed();
}

void VQSamplerSound::applyControllerRanges()
{
    Batch batch (*this);
    reader.readControllerRanges (draft);
    changed();
}

void VQSamplerSound::attachFile()
{
    Batch batch (*this);
    // Asking for the path that is already attached changes nothing: the preload stays and no
    // reload is scheduled.
    if (waveFile != nullptr && waveFile->getRelativePath() == pathText)
        return;

    if (waveFile != nullptr)
    {
        waveFile->removeListener (this);
        context.zoneDetachedFile (*waveFile);
    }

    waveFile = context.getPool().getOrCreate (pathText);
    // The old frames belong to the previous file. If they were kept, publish() could try to
    // rebuild them from a file that is not open yet.
    preload = nullptr;
    context.zoneAttachedFile (*waveFile);
    // This only marks the draft. The state goes out when the Batch ends, after the attempt to open
    // the file.
    changed();

    // Listen first: whoever opens the file, this zone hears of it; duplicate reloads coalesce.
    waveFile->addListener (this);
    if (waveFile->findAndOpen())
        triggerAsyncUpdate();
    fileName = nameOfFile (waveFile->getFullPath());
}

// Publishes a state without file or preload, while notes that retained an earlier state keep
// theirs. The file name and the requested preload size keep their last values.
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

// The zone's last reference may go on the loading thread; by then it must no longer be registered
// with the preset tree, which only the message thread may touch.
void VQSamplerSound::detachFromGroup()
{
    groupsTree.removeListener (this);
    // Once this is null, getGroupIndex() gives -1 and the pitch offset leaves the group out. Other
    // threads may be reading the pointer meanwhile, hence the atomic store.
    group.store (nullptr);
    reader.setHasGroup (false);
}

// attachFile() and detachFromFile() call the file's removeListener() while holding the zone's
// lock. Taking the two locks in the opposite order here could deadlock.
void VQSamplerSound::fileLoaded (VQWaveCacheFile&)
{
    // Called with the file's listener lock held, possibly on the loading thread: take no zone lock
    // here. The reload checks which file is attached by then.
    triggerAsyncUpdate();
}

// Runs handleAsyncUpdate() synchronously if an update is pending and clears the request, so it
// does not run a second time. With nothing pending it does nothing.
void VQSamplerSound::flushPendingReload()
{
    handleUpdateNowIfNeeded();
}

void VQSamplerSound::handleAsyncUpdate()
{
    // Carries the answer out of the locked block, so that the tree writes below can depend on it
    // without holding the lock.
    bool fileIsOpen = false;
    {
        Batch batch (*this);
        fileIsOpen = waveFile != nullptr && waveFile->isOpen();
        if (fileIsOpen)
        {
            fileName = nameOfFile (waveFile->getFullPath());
            reader.readAfterFileOpened (waveFile.get(), draft);
            changed();
        }
    }

    // Tree writes happen outside the zone's lock: they call other listeners synchronously.
    if (fileIsOpen)
    {
        writeFileFacts();
        rewritePath();
    }

    // The new state was published when the block above closed, so a listener that reads the zone
    // now sees the reloaded values.
    listeners.call ([this] (Listener& l) { l.soundReloaded (*this); });
}

void VQSamplerSound::writeFileFacts()
{
    const auto file = getWaveFile();
    const auto write = [this] (const juce::Identifier& name, const juce::var& value, bool differs)
    {
        // The numeric comparison matters because attributes loaded from XML are text: setting
        // 44100.0 over "44100" would count as a change and notify every other listener. This zone
        // is excluded so that it does not apply its own write.
        if (differs)
            sampleTree.setPropertyExcludingListener (this, name, value, nullptr);
    };

    // A missing attribute counts as 0, so a loop start of 0 is not written to an element that
    // lacks one.
    const auto current = [this] (const juce::Identifier& name) { return sampleTree.getProperty (name, 0); };
    write (VQIds::sysFileLength, file->getLengthInSamples(),
           (int) current (VQIds::sysFileLength) != file->getLengthInSamples());
    write (VQIds::sysFileSampleRate, file->getSampleRate(),
           ! juce::exactlyEqual ((double) current (VQIds::sysFileSampleRate), file->getSampleRate()));
    write (VQIds::sysFileLoopStart, file->getLoopStart(),
           (int) current (VQIds::sysFileLoopStart) != file->getLoopStart());
    write (VQIds::sysFileLoopEnd, file->getLoopEnd(), (int) current (VQIds::sysFileLoopEnd) != file->getLoopEnd());
}

// The stored path follows the file that was found, relative to the sample base folder, on the
// element the zone takes `path` from.
void VQSamplerSound::rewritePath()
{
    // A file that never opened has no real path: rewriting would spoil the stored one.
    const auto file = getWaveFile();
    const auto base = context.getFolders().getSampleBaseFolder();
    if (file == nullptr || ! file->isOpen() || base == juce::File())
        return;

    // The search follows the order of inheritance and stops at the first element that has a path.
    // ValueTree copies share their data, so writing to holder changes the real element.
    juce::ValueTree holder;
    if (sampleTree.hasProperty (VQIds::path))
        holder = sampleTree;
    else if (group.load() != nullptr && groupTree != nullptr && groupTree->hasProperty (VQIds::path))
        holder = *groupTree;
    else if (group.load() != nullptr && groupsTree.hasProperty (VQIds::path))
        holder = groupsTree;
    if (! holder.isValid())
        return;

    // With base /lib and file /lib/Samples/a.wav this gives Samples/a.wav. An equal text is not
    // written again, which spares the other listeners.
    const auto relative = juce::File (file->getFullPath()).getRelativePathFrom (base);
    if (relative != holder[VQIds::path].toString())
        holder.setPropertyExcludingListener (this, VQIds::path, relative, nullptr);
}

void VQSamplerSound::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Every zone hears every change under `groups`: compare identities before reading anything.
    const auto isOwn = tree == sampleTree || (groupTree != nullptr && group.load() != nullptr && tree == *groupTree) ||
                       tree == groupsTree;
    // ValueTree equality tests for the same underlying node, not equal contents. The reader
    // resolves the value again, so a change on the group does not override a value set on the
    // sample.
    if (isOwn)
        applyProperty (property, property != VQIds::volume);
}

juce::Result VQSamplerSound::setPreloadSize (int frames)
{
    Batch batch (*this);
    // Recorded before any check, so the request is remembered even when no file is open or memory
    // runs out.
    requestedPreloadSize = frames;

    if (waveFile == nullptr || ! waveFile->isOpen())
    {
        VQLog::getInstance().log (
            500, "Attempted to setPreloadSize() on a sample with a bad file. This hsould never happen.");
        return juce::Result::ok();
    }

    if (preload != nullptr && preload->requestedSize == frames &&
        VQZoneState::preloadFits (preload.get(), draft, waveFile.get()))
        return juce::Result::ok();

    try
    {
        // If this throws, the assignment never happens and changed() is not reached, so the old
        // preload stays in place.
        preload = VQZoneState::buildPreload (draft, waveFile, frames);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail (fileName + ": out of Memory!");
    }

    changed();
    return juce::Result::ok();
}

void VQSamplerSound::changed()
{
    draftChanged = true;
    if (batchDepth == 0)
        publish();
}

void VQSamplerSound::publish()
{
    // A change of start or loop makes the preload hold other frames than a note would play: build
    // it again at once rather than let notes start from the wrong audio.
    if (preload != nullptr && ! VQZoneState::preloadFits (preload.get(), draft, waveFile.get()))
    {
        // publish() runs from Batch's destructor, where an escaping exception would end the
        // program, so a failed rebuild gives up the preload instead.
        try
        {
            preload = VQZoneState::buildPreload (draft, waveFile, preload->requestedSize);
        }
        catch (const std::bad_alloc&)
        {
            preload = nullptr; // notes stream from the disk instead
        }
    }

    draftChanged = false;
    // Builds a new object instead of editing the current one, so a note that retained the older
    // state keeps the file and preload it started with.
    published.publish (std::make_shared<const VQZoneState> (draft, waveFile, preload));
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
template <typename T> void VQSamplerSound::store (T& member, T value)
{
    // member refers into the draft, so the lock has to be held for the comparison as well as the
    // write.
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

void VQSamplerSound::setStart (int frame)
{
    // If a preload exists and no longer fits the new start, it is rebuilt within this call, on the
    // caller's thread and under the lock. The loop setters can cause the same.
    store (draft.start, frame);
}
void VQSamplerSound::setLoopStart (int frame)
{
    store (draft.loopStart, frame);
}
void VQSamplerSound::setLoopEnd (int frame)
{
    store (draft.loopEnd, frame);
}
void VQSamplerSound::setLoopCrossfade (int frames)
{
    store (draft.loopCrossfade, frames);
}
void VQSamplerSound::setCrossfadeMode (CrossfadeMode mode)
{
    store (draft.crossfadeMode, mode);
}
void VQSamplerSound::setLoopEnabled (bool enabled)
{
    store (draft.loopEnabled, enabled);
}
void VQSamplerSound::setPlayFromMemory (bool memory)
{
    store (draft.playFromMemory, memory);
}
void VQSamplerSound::setPan (float newPan)
{
    // Clamping comes before the comparison, so an out-of-range value that clamps to the current
    // pan publishes nothing.
    store (draft.pan, VQZoneAttributes::clampPan (newPan));
}
void VQSamplerSound::setSeqLength (int length)
{
    store (draft.seqLength, VQZoneAttributes::clampSeqLength (length));
}
void VQSamplerSound::setSeqPosition (int position)
{
    store (draft.seqPosition, position);
}
void VQSamplerSound::setGlideTime (float seconds)
{
    store (draft.glideTime, VQZoneAttributes::clampGlideTime (seconds));
}
void VQSamplerSound::setGlideMode (GlideMode mode)
{
    store (draft.glideMode, mode);
}
void VQSamplerSound::setSilencingMode (SilencingMode mode)
{
    store (draft.silencingMode, mode);
}
void VQSamplerSound::setRootNote (int note)
{
    store (draft.rootNote, note);
}
void VQSamplerSound::setTuning (double semitones)
{
    store (draft.tuning, semitones);
}

void VQSamplerSound::setEnd (int frame)
{
    store (draft.end, VQZoneAttributes::resolveEnd (frame, waveFile.get()));
}

VQZoneSettings VQSamplerSound::getSettings() const
{
    const juce::ScopedLock sl (lock);
    return draft;
}

std::shared_ptr<VQWaveCacheFile> VQSamplerSound::getWaveFile() const
{
    const juce::ScopedLock sl (lock);
    // The returned pointer shares ownership, so the file stays alive for the caller even if the
    // zone detaches it right afterwards.
    return waveFile;
}

juce::String VQSamplerSound::getFileName() const
{
    const juce::ScopedLock sl (lock);
    return fileName;
}

int VQSamplerSound::getRequestedPreloadSize() const
{
    const juce::ScopedLock sl (lock);
    return requestedPreloadSize;
}

bool VQSamplerSound::isPreloadValid() const
{
    const juce::ScopedLock sl (lock);
    return VQZoneState::preloadFits (preload.get(), draft, waveFile.get());
}
