#pragma once
#include "engine/modulation/VQModulationData.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "engine/zones/VQZoneAttributeReader.h"
#include "engine/zones/VQZoneState.h"
#include "foundation/VQSharedSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class VQGroup;
class VQInstrument;
class VQZoneContext;

// One sample zone: the live form of a `sample` element. It reads its attributes with inheritance
// from its `group` and the `groups` element, attaches its sample file through the pool, writes the
// file's facts back into its element once the file is open, and keeps the frames a note starts
// from in memory.
//
// Threads. The attributes are read on the message thread (construction and tree changes); the
// sample-loading thread attaches the file (`path`) and sets the preload size. Both write a draft
// under the zone's lock and publish it whole as a VQZoneState. Everything the audio thread and the
// streaming threads use comes from a published state: the queries below each read the current
// one, and a playing note retains the state it started with (retainState), so a change never
// alters the audio under a note and nothing is freed on the audio thread.
class VQSamplerSound : public juce::SynthesiserSound,
                       private juce::ValueTree::Listener,
                       private VQWaveCacheFile::Listener,
                       private juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VQSamplerSound>;

    // Told on the message thread after each reload, also when the file did not open.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void soundReloaded (VQSamplerSound& zone) = 0;
    };

    // groupElement refers to the group object's own tree member, so the zone follows it.
    VQSamplerSound (VQZoneContext& context, VQInstrument& instrument, VQGroup* group, juce::ValueTree sampleElement,
                    const juce::ValueTree& groupElement, juce::ValueTree groupsElement);
    ~VQSamplerSound() override;

    // Message thread: reads every attribute that does not depend on the sample file.
    void loadFromTree (juce::ValueTree sampleElement);

    // Re-reads one attribute (with its partner for the lo/hi pairs). Message thread; `path` may
    // also come from the loading thread, which then attaches the path text last read on the
    // message thread.
    void applyProperty (const juce::Identifier& name, bool inherit);

    // Message thread. The sample's value, else the group's, else the `groups` element's, else the
    // default; with inherit false (or without a group) only the sample's.
    [[nodiscard]] juce::var getInheritedProperty (const juce::Identifier& name, const juce::var& defaultValue,
                                                  bool inherit) const;
    // Message thread. The tokens of `groups`, then the group, then the sample, accumulated.
    [[nodiscard]] juce::StringArray getInheritedList (const juce::Identifier& name, bool inherit) const;
    // Message thread. Rebuilds both controller tables from the attributes present.
    void applyControllerRanges();

    // Loading or message thread. Builds the frames a note starts from: `frames` frames (-1: the
    // whole zone from its start) or, when the loop ends within them, the loop unrolled. Fails with
    // "<file name>: out of Memory!" when memory runs out; the zone then keeps its old preload.
    [[nodiscard]] juce::Result setPreloadSize (int frames);

    // Message thread: lets go of the sample file (the group does this before it drops the zone).
    void detachFromFile();
    // Message thread: the group is dropping the zone. It stops following the preset, and group
    // tuning and tags no longer count. Whatever still plays the zone must let go of it within a block.
    void detachFromGroup();
    // Message thread: runs a reload that the file's opening has scheduled, now.
    void flushPendingReload();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Any thread. The current state for a short scope, or retained for a playing note.
    [[nodiscard]] VQSharedSnapshot<VQZoneState>::Reader getState() const noexcept { return published.read(); }
    [[nodiscard]] std::shared_ptr<const VQZoneState> retainState() const noexcept { return published.read().retain(); }

    // Queries, any thread, lock-free.
    bool appliesToNote (int note) override;
    bool appliesToChannel (int) override { return true; }
    [[nodiscard]] bool velocityInRange (float velocity) const noexcept;
    [[nodiscard]] bool controllersInRange (const int* controllerValues) const noexcept;
    [[nodiscard]] bool controllerTriggers (int controller, int value) const noexcept;
    [[nodiscard]] bool previousNotesMatch (const bool* heldNotes) const noexcept;
    [[nodiscard]] bool legatoIntervalMatches (const bool* heldNotes, int note) const noexcept;
    [[nodiscard]] bool isPositionPlayable (juce::int64 position) const noexcept;

    // Semitones added to the played note: the zone's tuning plus its group's and the instrument's,
    // each as modulated by the records of one sub-block (none: unmodulated). Audio thread.
    [[nodiscard]] float getPitchOffset (const VQModulationData::SubBlock* records) const noexcept;
    [[nodiscard]] float getPitchOffset (const VQZoneState& state,
                                        const VQModulationData::SubBlock* records) const noexcept;

    // Group facts, any thread: -1 and 0 without a group.
    [[nodiscard]] int getGroupIndex() const noexcept;
    [[nodiscard]] VQGroup* getGroup() const noexcept { return group.load(); }

    // Setters of the draft; each publishes a new state when it changes something. Message or
    // loading thread.
    void setStart (int frame);
    void setEnd (int frame); // -1 or past the file: the file's last frame (kept as given without a file)
    void setLoopStart (int frame);
    void setLoopEnd (int frame);
    void setLoopCrossfade (int frames);
    void setCrossfadeMode (CrossfadeMode mode);
    void setLoopEnabled (bool enabled);
    void setPlayFromMemory (bool shouldPlayFromMemory);
    void setPan (float newPan);
    void setSeqLength (int length);
    void setSeqPosition (int position);
    void setGlideTime (float seconds);
    void setGlideMode (GlideMode mode);
    void setSilencingMode (SilencingMode mode);
    void setRootNote (int note);
    void setTuning (double semitones);

    // The draft as the writers see it (message or loading thread): tests and the sample editor.
    [[nodiscard]] VQZoneSettings getSettings() const;
    [[nodiscard]] std::shared_ptr<VQWaveCacheFile> getWaveFile() const;
    // The file's name, for messages: its full path after the last separator.
    [[nodiscard]] juce::String getFileName() const;
    [[nodiscard]] int getRequestedPreloadSize() const;
    [[nodiscard]] bool isPreloadValid() const;
    [[nodiscard]] const juce::ValueTree& getSampleTree() const noexcept { return sampleTree; }

private:
    // Groups the writes of one operation into one published state.
    class Batch;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void fileLoaded (VQWaveCacheFile& file) override;
    void handleAsyncUpdate() override;

    void readProperty (const juce::Identifier& name, bool inherit);
    void attachFile();
    void writeFileFacts();
    void rewritePath();

    template <typename T> void store (T& member, T value);

    // One lock-free look at the current state; false before the first publish.
    template <typename Check> bool query (Check&& check) const noexcept
    {
        const auto state = published.read();
        return state && check (*state);
    }
    void changed();
    void publish();

    VQZoneContext& context;
    VQInstrument& instrument;
    std::atomic<VQGroup*> group;
    juce::ValueTree sampleTree;
    const juce::ValueTree* groupTree;
    juce::ValueTree groupsTree;
    VQZoneAttributeReader reader; // follows the three trees above; message thread

    mutable juce::CriticalSection lock; // guards everything below; never taken by the audio thread
    VQZoneSettings draft;
    std::shared_ptr<VQWaveCacheFile> waveFile;
    std::shared_ptr<const VQZonePreload> preload;
    int requestedPreloadSize = -2; // none asked for yet
    juce::String pathText;         // `path` as last read on the message thread
    juce::String fileName;
    int batchDepth = 0;
    bool draftChanged = false;

    VQSharedSnapshot<VQZoneState> published;
    // The sampler adds itself from the loading thread while reloads call the list on the message thread.
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSamplerSound)
};
