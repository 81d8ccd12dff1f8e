/*
 * Keeps the shared books on an instrument's zones: which still wait for their sample, and how many
 * use each file. The lock covers each change or look-up of these two records. Listener calls are
 * made without taking it.
 */
#include "engine/zones/VQZoneContext.h"

#include "engine/zones/VQSamplerSound.h"

VQZoneContext::VQZoneContext (VQWaveCache& filePool, VQSampleFolders& sampleFolders)
    : pool (filePool)
    , folders (sampleFolders)
{
}

VQZoneContext::~VQZoneContext()
{
    clearPendingZones();
}

void VQZoneContext::addPendingZone (VQSamplerSound& zone)
{
    const juce::ScopedLock sl (lock);
    // The array holds a counted reference, so a pending zone stays alive; adding it twice changes
    // nothing.
    pendingZones.addIfNotAlreadyThere (&zone);
}

bool VQZoneContext::removePendingZone (VQSamplerSound& zone)
{
    // Declared before the lock so that it is destroyed after it.
    VQSamplerSound::Ptr released; // a zone's last reference is let go outside the lock
    const juce::ScopedLock sl (lock);
    const auto index = pendingZones.indexOf (&zone);
    // When two threads try to take the same zone, only one gets true.
    if (index < 0)
        return false;
    released = pendingZones.removeAndReturn (index);
    return true;
}

bool VQZoneContext::isPendingZone (const VQSamplerSound& zone) const
{
    const juce::ScopedLock sl (lock);
    return pendingZones.contains (const_cast<VQSamplerSound*> (&zone));
}

void VQZoneContext::clearPendingZones()
{
    juce::ReferenceCountedArray<VQSamplerSound> released;
    const juce::ScopedLock sl (lock);
    // The swap is quick; the zones are released after unlocking.
    released.swapWith (pendingZones);
}

juce::ReferenceCountedArray<VQSamplerSound> VQZoneContext::getPendingZones() const
{
    const juce::ScopedLock sl (lock);
    // A copy with its own references, so callers can iterate without the lock.
    return pendingZones;
}

int VQZoneContext::getNumPendingZones() const
{
    const juce::ScopedLock sl (lock);
    return pendingZones.size();
}

void VQZoneContext::zoneAttachedFile (const VQWaveCacheFile& file)
{
    const juce::ScopedLock sl (lock);
    ++zonesPerFile[&file];
}

void VQZoneContext::zoneDetachedFile (const VQWaveCacheFile& file)
{
    const juce::ScopedLock sl (lock);
    const auto found = zonesPerFile.find (&file);
    // Entries go at zero, so presence alone means in use; an unmatched detach is ignored.
    if (found != zonesPerFile.end() && --found->second <= 0)
        zonesPerFile.erase (found);
}

bool VQZoneContext::isFileInUse (const VQWaveCacheFile& file) const
{
    const juce::ScopedLock sl (lock);
    return zonesPerFile.count (&file) > 0;
}

void VQZoneContext::sendZoneAddedAfterLoad (VQSamplerSound& zone)
{
    listeners.call ([&zone] (Listener& l) { l.zoneAddedAfterLoad (zone); });
}

void VQZoneContext::sendZoneRemoved (VQSamplerSound& zone)
{
    listeners.call ([&zone] (Listener& l) { l.zoneRemoved (zone); });
}
