#pragma once
#include <juce_core/juce_core.h>

#include <map>

class VQSampleFolders;
class VQSamplerSound;
class VQWaveCache;
class VQWaveCacheFile;

// What the groups and zones of one instrument share with the engine around them: the sample-file
// pool and the sample folders, the list of zones whose sample has not been loaded yet, a count of
// the zones attached to each file, and the parties that must hear of zones coming and going (the
// sampler drops a removed zone from its list and stops its players; the file manager loads a zone
// added after the preset load). The engine owns it; the groups it makes for the instrument use it.
//
// The pending list and the file counts have their own lock: the loading thread takes zones off the
// pending list and attaches files while the message thread edits the preset.
class VQZoneContext
{
public:
    // Called on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A `sample` element was added to a group after the preset load and its zone appended to
        // the pending list; its sample still has to be loaded.
        virtual void zoneAddedAfterLoad (VQSamplerSound&) {}
        // The zone's element went (or its group did). Stop what plays it and drop it from the
        // zone lists; the zone has already let go of its file.
        virtual void zoneRemoved (VQSamplerSound&) {}
    };

    VQZoneContext (VQWaveCache& pool, VQSampleFolders& folders);
    ~VQZoneContext();

    [[nodiscard]] VQWaveCache& getPool() const noexcept { return pool; }
    [[nodiscard]] VQSampleFolders& getFolders() const noexcept { return folders; }

    // Zones whose sample has not been loaded and handed to the sampler. Any thread.
    void addPendingZone (VQSamplerSound& zone);
    bool removePendingZone (VQSamplerSound& zone);
    [[nodiscard]] bool isPendingZone (const VQSamplerSound& zone) const;
    void clearPendingZones();
    [[nodiscard]] juce::ReferenceCountedArray<VQSamplerSound> getPendingZones() const;
    [[nodiscard]] int getNumPendingZones() const;

    // Zones report the files they attach and let go of. Any thread.
    void zoneAttachedFile (const VQWaveCacheFile& file);
    void zoneDetachedFile (const VQWaveCacheFile& file);
    [[nodiscard]] bool isFileInUse (const VQWaveCacheFile& file) const;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Message thread, from the groups.
    void sendZoneAddedAfterLoad (VQSamplerSound& zone);
    void sendZoneRemoved (VQSamplerSound& zone);

private:
    VQWaveCache& pool;
    VQSampleFolders& folders;

    juce::CriticalSection lock; // guards pendingZones and zonesPerFile; never held across I/O
    juce::ReferenceCountedArray<VQSamplerSound> pendingZones;
    std::map<const VQWaveCacheFile*, int> zonesPerFile;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQZoneContext)
};
