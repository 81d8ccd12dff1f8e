#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include "foundation/VQSharedSnapshot.h"
#include "instrument/VQBindingApplication.h"
#include "instrument/VQBindingMaps.h"
#include "instrument/VQGroupFactory.h"
#include "instrument/VQGroupTargets.h"
#include "instrument/VQNoteSequences.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class VQAudioBusSetting;
class VQEffectSetting;
class VQGroup;
class VQSampleTag;
class VQSamplePathResolver;
class VQTreeWriteQueue;

// The model object over the preset tree. The tree is the instrument model: every edit is a
// property write on it. The instrument keeps handles to the eight top-level elements, derives
// typed objects from the tree (bus settings, tags, the engine's groups, effect settings) and
// listens to the tree to keep the values it caches from `groups` and its group objects in step,
// and to fire a panel control's bindings when the control's value is written.
//
// Message thread: construction, clear(), loadFromTree(), tag lookups and creation, tree callbacks.
// The audio thread reads the master volume, pan, tuning and pitch-bend range (atomics) and the
// group objects' own atomics. The lists (tags, groups, effect settings) change here and may reach
// the audio thread only as snapshots the engine publishes.
class VQInstrument final : private juce::ValueTree::Listener
{
public:
    static constexpr int numNotes = 128;

    // Listens to the tree at once; the element handles stay invalid and the lists empty until
    // cacheChildren() and loadFromTree(). The group objects come from the factory (see
    // VQGroupFactory), which outlives the instrument; without one the model keeps none.
    VQInstrument (const VQSamplePathResolver& pathResolver, juce::UndoManager* undo, juce::ValueTree tree,
                  VQGroupFactory* groupFactory = nullptr);
    ~VQInstrument() override;

    // Takes the first `ui`, `effects`, `groups`, `tags`, `buses`, `midi`, `modulators` and
    // `noteSequences` child of the root, appending an empty one for each that is missing. The
    // additions complete the preset and are kept out of the undo history, so an undo right after a
    // load cannot take an element away from under the model.
    void cacheChildren();
    // Empties the model before the next load. The cached pan, tuning and pitch-bend range keep
    // their values until loadFromTree() reads them again.
    void clear();
    // Builds the model for the tree in a fixed order: `groups` attributes, buses, tags, groups (a
    // group's tag names find the declared tags first), effects. Appends without emptying: call
    // clear() first. Changes the build makes to the tree do not reach the instrument's listener.
    void loadFromTree (juce::ValueTree tree);
    // Re-reads `volume`, `globalPan`, `globalTuning` or `pitchBendRange` from `groups` with their
    // clamps; other names are ignored.
    void updateGroupsProperty (const juce::Identifier& property);

    // Tags: an index is a position in the tag list, stable between two loads.
    [[nodiscard]] int findTagIndex (const juce::String& name) const;
    // The index of the tag of that name (compared exactly), creating its `tag` element (outside
    // the undo history) and its tag object when the name is new.
    int getOrCreateTagIndex (const juce::String& name);
    [[nodiscard]] int getNumTags() const noexcept { return (int) sampleTags.size(); }
    [[nodiscard]] VQSampleTag* getTag (int index) const noexcept;

    [[nodiscard]] int getNumGroups() const noexcept { return (int) groupObjects.size(); }
    [[nodiscard]] VQGroupObject* getGroupObject (int index) const noexcept;
    // The engine reads the group objects as the type its factory makes (its header must be
    // included where this is called).
    template <typename Group = VQGroup> [[nodiscard]] Group* getGroup (int index) const noexcept
    {
        return static_cast<Group*> (getGroupObject (index));
    }
    // Any thread: the groups as bindings address them, for one short read scope.
    [[nodiscard]] const VQSharedSnapshot<VQGroupTargets>& getGroupTargets() const noexcept { return groupTargets; }
    // Message thread: publishes the group list again (groups came or went, or a group's tags changed).
    void publishGroupTargets();
    [[nodiscard]] int getNumBusSettings() const noexcept { return (int) busSettings.size(); }
    [[nodiscard]] VQAudioBusSetting* getBusSetting (int index) const noexcept;
    // Shared, so the engine can keep reading a bus setting that a reload dropped until it lets go
    // (the last release still happens on the message thread).
    [[nodiscard]] std::shared_ptr<VQAudioBusSetting> getSharedBusSetting (int index) const noexcept;
    // The instrument's own effects, on the main output.
    [[nodiscard]] const std::vector<std::shared_ptr<VQEffectSetting>>& getEffectSettings() const noexcept
    {
        return effectSettings;
    }

    // Any thread
    [[nodiscard]] float getMasterVolume() const noexcept { return masterVolume.load (std::memory_order_relaxed); }
    [[nodiscard]] float getGlobalPan() const noexcept { return globalPan.load (std::memory_order_relaxed); }
    [[nodiscard]] float getGlobalTuning() const noexcept { return globalTuning.load (std::memory_order_relaxed); }
    // Audio thread: a MIDI-fired binding or a host's automation moves these at once; the queued tree
    // write follows and re-reads the same value.
    void setMasterVolumeNow (float gain) noexcept
    {
        masterVolume.store (juce::jlimit (0.0f, 16.0f, gain), std::memory_order_relaxed);
    }
    void setGlobalPanNow (float percent) noexcept
    {
        globalPan.store (juce::jlimit (-1.0f, 1.0f, percent / 100.0f), std::memory_order_relaxed);
    }
    void setGlobalTuningNow (float semitones) noexcept
    {
        globalTuning.store (juce::jlimit (-36.0f, 36.0f, semitones), std::memory_order_relaxed);
    }
    [[nodiscard]] int getPitchBendRangeSemitones() const noexcept
    {
        return pitchBendRangeSemitones.load (std::memory_order_relaxed);
    }
    // Whether some zone's key range covers the note; zones set the flags while they read their
    // ranges.
    [[nodiscard]] bool hasSamplesForNote (int note) const noexcept;
    void setNoteHasSamples (int note) noexcept;
    void clearNoteFlags() noexcept;

    //==============================================================================
    // Bindings. The MIDI maps and the note sequences are read from the tree on the message thread
    // whenever their elements change and published whole; the audio thread reads the published
    // copies and never the tree.
    using MIDINoteMapping = VQMIDINoteMapping;

    // Message thread: rebuilds the controller, velocity and note bindings from `midi`. Elements
    // with a bad `number`, `note` or `eventType` are reported and skipped.
    void parseMidiBindings();
    // Message thread: the published lists (an empty list when none). With insert, a missing
    // controller gets an empty list in a newly published map.
    [[nodiscard]] std::shared_ptr<const BindingList> getControllerBindings (int controller, bool insert);
    [[nodiscard]] std::shared_ptr<const BindingList> getControlBindings (int controlIndex) const;
    // Message thread: appends a binding for the element to the controller's list and publishes.
    void registerControllerBinding (int controller, const juce::ValueTree& bindingElement);
    // Message thread: the maps of that generation if they are among the last few published, so a
    // write queued by the audio thread finds its binding after a newer map replaced its own.
    [[nodiscard]] std::shared_ptr<const VQBindingMaps> findBindingMaps (int64_t generation) const;
    // Any thread: the newest maps and sequences, for one short read scope.
    [[nodiscard]] const VQSharedSnapshot<VQBindingMaps>& getBindingMaps() const noexcept { return bindingMaps; }
    [[nodiscard]] const VQSharedSnapshot<VQNoteSequences>& getNoteSequences() const noexcept { return noteSequences; }

    // Message thread: applies one firing of a binding (see VQBindingApplication).
    void applyBinding (const VQBinding& binding, double value, float minimum, float maximum, BindingSource source,
                       int eventNumber,
                       VQBindingApplication::WriteMode mode = VQBindingApplication::WriteMode::undoable);
    [[nodiscard]] VQBindingApplication& getBindingApplication() noexcept { return bindingApplication; }
    // The queue's plain writes (host automation, MIDI-fired bindings) fire the bindings of what they
    // change plainly too: automating a bound control must not fill the undo history.
    void setQueuedWrites (const VQTreeWriteQueue* queue) noexcept { queuedWrites = queue; }
    // Message thread: the name a note_sequence binding element without `seqPlayerIdentifier` runs its
    // sequence under, the same for the element's whole life and never written into the preset.
    [[nodiscard]] juce::String getStableSequenceName (const juce::ValueTree& bindingElement);
    // Message thread: where the MIDI reader's reports go besides the log (the load's message list).
    void setErrorReporter (std::function<void (const juce::String&)> reporter) { reportError = std::move (reporter); }

    //==============================================================================
    // The performance panel: the first `tab` of `ui`, the only one the performance view shows. A
    // moving control only writes its `value` (`xValue`, `yValue` on a pad); the instrument's tree
    // listener fires the control's bindings from that write. Message thread.

    // Numbers each child of the first tab with `_index`, its position among all the tab's children,
    // and caches each knob's bindings under that number. The build runs it, and so does any change
    // to the first tab's children or to a knob's bindings, so the numbers stay the positions.
    void parseUiBindings();
    // The n-th panel element of the first tab, counting buttons, controls, images, labels, knobs,
    // frame images, menus and pads only; invalid when there is none.
    [[nodiscard]] juce::ValueTree getUiElement (int n) const;
    // The element's place in that count; -1 when it is not there.
    [[nodiscard]] int getUiElementIndex (const juce::ValueTree& element) const;
    // The number bindings address a control by (`controlIndex`, a learned `position`): its `_index`
    // on the first tab; -1 for an element that is not a child of the first tab.
    [[nodiscard]] int findControlIndex (const juce::ValueTree& control) const;
    // Fires every control's bindings again with its current `value`, after a load. The writes stay
    // out of the undo history: a load is not an edit.
    void resendControlValues();
    // The header's tuning: ignored when equal to the current value, else limited to -36..36 and,
    // when asked, written to `groups` (outside the undo history) when the stored value differs.
    void setGlobalTuning (float semitones, bool writeToTree);
    // The header's volume as a linear gain, limited to 0..16; when asked, written to `groups` as
    // decibel text through the undo manager.
    void setVolumeDecibels (float gain, bool writeToTree);

    // The ui level of the binding application: edits the first tab's controls, the background
    // image and the keyboard colours.
    void applyUiBinding (const VQBinding& binding, const juce::var& translated, VQBindingApplication::WriteMode mode);
    // Writes a control's attribute, as far as that kind of control has it.
    void applyControlBinding (const VQBinding& binding, const juce::var& translated, juce::ValueTree control,
                              VQBindingApplication::WriteMode mode);

    [[nodiscard]] const VQSamplePathResolver& getSamplePathResolver() const noexcept { return paths; }
    [[nodiscard]] juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    [[nodiscard]] const juce::ValueTree& getPresetTree() const noexcept { return presetTree; }
    [[nodiscard]] const juce::ValueTree& getUiTree() const noexcept { return uiTree; }
    [[nodiscard]] const juce::ValueTree& getGroupsTree() const noexcept { return groupsTree; }
    [[nodiscard]] const juce::ValueTree& getEffectsTree() const noexcept { return effectsTree; }
    [[nodiscard]] const juce::ValueTree& getMidiTree() const noexcept { return midiTree; }
    [[nodiscard]] const juce::ValueTree& getTagsTree() const noexcept { return tagsTree; }
    [[nodiscard]] const juce::ValueTree& getModulatorsTree() const noexcept { return modulatorsTree; }
    [[nodiscard]] const juce::ValueTree& getNoteSequencesTree() const noexcept { return noteSequencesTree; }
    [[nodiscard]] const juce::ValueTree& getBusesTree() const noexcept { return busesTree; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    void panelPropertyChanged (const juce::ValueTree& tree, const juce::Identifier& property,
                               VQBindingApplication::WriteMode mode);
    void panelChildrenChanged (const juce::ValueTree& parent);
    void fireKnobBindings (const juce::ValueTree& knob, VQBindingApplication::WriteMode mode);
    void fireBindings (const juce::ValueTree& element, double value, float minimum, float maximum,
                       VQBindingApplication::WriteMode mode);
    void reportBadControllerBinding (const juce::ValueTree& parent, const juce::ValueTree& child);
    [[nodiscard]] BindingList parseControlBindings (const juce::ValueTree& knob);
    [[nodiscard]] juce::ValueTree getFirstTab() const;

    void startListening();
    void stopListening();
    void parseBuses();
    void parseTags();
    void parseGroups();
    void parseEffects();
    void renumberGroups();
    void parseNoteBinding (const juce::ValueTree& note, VQBindingMaps& maps, const VQBindingMaps& previous);
    [[nodiscard]] VQBinding parseKeptBinding (const juce::ValueTree& element);
    [[nodiscard]] BindingList parseBindingList (const juce::ValueTree& parent);
    void publishBindingMaps (std::shared_ptr<const VQBindingMaps> maps);
    void publishNoteSequences();
    void publishEmptyBindings();
    void midiOrSequencesChanged (const juce::ValueTree& tree);
    void reportMidiError (const juce::String& message);

    const VQSamplePathResolver& paths;
    juce::UndoManager* undoManager;
    const VQTreeWriteQueue* queuedWrites = nullptr;
    juce::ValueTree presetTree;
    juce::ValueTree uiTree, groupsTree, effectsTree, midiTree, tagsTree, modulatorsTree, noteSequencesTree, busesTree;
    std::vector<std::unique_ptr<VQGroupObject>> groupObjects;
    std::vector<std::shared_ptr<VQEffectSetting>> effectSettings;
    std::vector<std::unique_ptr<VQSampleTag>> sampleTags;
    // Tag look-ups by name: a preset may carry many thousands. A renamed tag marks it stale; the
    // next look-up makes it again.
    mutable std::unordered_map<juce::String, int> tagIndexByName;
    mutable bool tagNamesChanged = false;
    std::vector<std::shared_ptr<VQAudioBusSetting>> busSettings;
    std::atomic<float> masterVolume{ 1.0f };
    std::atomic<float> globalPan{ 0.0f };
    std::atomic<float> globalTuning{ 0.0f };
    std::array<std::atomic<bool>, numNotes> notesWithSamples{};
    std::atomic<int> pitchBendRangeSemitones{ 2 };
    bool listening = false;
    VQGroupFactory* groupFactory;

    VQSharedSnapshot<VQBindingMaps> bindingMaps;
    VQSharedSnapshot<VQGroupTargets> groupTargets;
    VQSharedSnapshot<VQNoteSequences> noteSequences;
    VQBindingApplication bindingApplication{ *this };
    std::vector<std::pair<juce::ValueTree, juce::String>> stableSequenceNames;
    std::function<void (const juce::String&)> reportError;
    static constexpr size_t numRecentBindingMaps = 8;
    std::vector<std::shared_ptr<const VQBindingMaps>> recentBindingMaps;
    int64_t bindingMapsBuilt = 0;
    bool parsingMidi = false; // the reader writes `_uid`, which must not start another read

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQInstrument)
};
