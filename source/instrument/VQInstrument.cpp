/*
 * Keeps the model of a loaded preset: handles to the main children of its tree, and one object per
 * bus, tag, group and effect built from them. loadFromTree builds all of it with the tree listener
 * off; afterwards the tree callbacks keep groups, tag names and bindings in step with edits. Other
 * code addresses groups and tags by index, so each insertion or removal of a group renumbers them
 * and publishes a new target list. Master volume, pan, tuning, bend range and the note flags are
 * atomics that can be read without a lock.
 */
#include "instrument/VQInstrument.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQTreeWriteQueue.h"
#include "foundation/VQValueText.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQEffectSetting.h"
#include "instrument/VQSampleTag.h"

#include <algorithm>

namespace
{
// A group's position counts `group` elements only, so other children of `groups` do not shift
// the indices that bindings and effect chains address groups by.
int getGroupPosition (const juce::ValueTree& groups, const juce::ValueTree& group)
{
    // With the children group, other, group, the second group gets position 1. An element that is
    // not a child of `groups` gives -1.
    int position = 0;
    for (const auto& child : groups)
    {
        if (child == group)
            return position;
        if (child.hasType (VQIds::group))
            ++position;
    }
    return -1;
}
} // namespace

// Does not parse the tree, it only listens to it; the model objects appear with loadFromTree. The
// resolver is held by reference and the factory by plain pointer, so both must outlive their use
// here.
VQInstrument::VQInstrument (const VQSamplePathResolver& pathResolver, juce::UndoManager* undo, juce::ValueTree tree,
                            VQGroupFactory* factory)
    : paths (pathResolver)
    , undoManager (undo)
    , presetTree (std::move (tree))
    , groupFactory (factory)
{
    publishEmptyBindings();
    startListening();
}

VQInstrument::~VQInstrument()
{
    // First, so that no tree callback can reach the lists while they are being emptied.
    stopListening();
    groupObjects.clear();
    sampleTags.clear();
    tagIndexByName.clear();
    busSettings.clear();
}

void VQInstrument::startListening()
{
    presetTree.addListener (this);
    listening = true;
}

void VQInstrument::stopListening()
{
    // The flag makes a second call harmless, as when the destructor runs while the listener is
    // already off.
    if (listening)
        presetTree.removeListener (this);
    listening = false;
}

// Resets the volume and note flags to their start values and takes hold of the eight main
// children. A missing child is created, so the handles are valid afterwards whatever the preset
// left out.
void VQInstrument::cacheChildren()
{
    masterVolume.store (1.0f, std::memory_order_relaxed);
    clearNoteFlags();

    const auto childNamed = [this] (const juce::Identifier& name)
    {
        auto child = presetTree.getChildWithName (name);
        if (! child.isValid())
        {
            child = juce::ValueTree (name);
            // No undo manager is passed: filling in structure is not a step the user could undo.
            presetTree.appendChild (child, nullptr);
        }
        return child;
    };
    uiTree = childNamed (VQIds::ui);
    effectsTree = childNamed (VQIds::effects);
    groupsTree = childNamed (VQIds::groups);
    tagsTree = childNamed (VQIds::tags);
    busesTree = childNamed (VQIds::buses);
    midiTree = childNamed (VQIds::midi);
    modulatorsTree = childNamed (VQIds::modulators);
    noteSequencesTree = childNamed (VQIds::noteSequences);
}

// Empties the model but keeps the preset tree. The factory hears of it after the group objects are
// gone and an empty target list has been published.
void VQInstrument::clear()
{
    cacheChildren();
    groupObjects.clear();
    publishGroupTargets();
    if (groupFactory != nullptr)
        groupFactory->groupsCleared();
    effectSettings.clear();
    sampleTags.clear();
    tagIndexByName.clear();
    busSettings.clear();
    clearNoteFlags();
    publishEmptyBindings();
}

void VQInstrument::loadFromTree (juce::ValueTree tree)
{
    // Assigning to a ValueTree that has listeners carries them over to the new tree. Being off
    // also keeps the children and tags added during the load from coming back as callbacks.
    stopListening();
    presetTree = std::move (tree);

    cacheChildren();
    // Run for absent attributes too, so that values of the previous preset give way to the
    // defaults: volume 1, pan 0, tuning 0 and a bend range of 2.
    for (const auto* property : { &VQIds::globalTuning, &VQIds::globalPan, &VQIds::pitchBendRange, &VQIds::volume })
        updateGroupsProperty (*property);
    // The bus, tag, group and effect parsers append, so their lists must be empty here, as clear()
    // leaves them. Tags come before groups because parseGroups ends by publishing each group's tag
    // indices.
    parseBuses();
    parseTags();
    parseGroups();
    parseEffects();
    parseUiBindings();
    parseMidiBindings();
    publishNoteSequences();

    startListening();
}

void VQInstrument::updateGroupsProperty (const juce::Identifier& property)
{
    if (property == VQIds::volume)
    {
        const auto text = groupsTree.getProperty (VQIds::volume, 1).toString();
        // The limit is a linear gain; 16 is about +24 dB. Relaxed order is enough because each of
        // these values stands alone.
        masterVolume.store (juce::jlimit (0.0f, 16.0f, (float) VQValueText::decibelTextToGain (text)),
                            std::memory_order_relaxed);
    }
    else if (property == VQIds::globalPan)
    {
        const auto percent = static_cast<float> (groupsTree.getProperty (VQIds::globalPan, 0));
        // The attribute is a percentage: 50 becomes 0.5, and 150 is held at 1.
        globalPan.store (juce::jlimit (-1.0f, 1.0f, percent / 100.0f), std::memory_order_relaxed);
    }
    else if (property == VQIds::globalTuning)
    {
        const auto semitones = static_cast<float> (groupsTree.getProperty (VQIds::globalTuning, 0));
        globalTuning.store (juce::jlimit (-36.0f, 36.0f, semitones), std::memory_order_relaxed);
    }
    else if (property == VQIds::pitchBendRange)
    {
        const auto semitones =
            juce::jlimit (0, 48, static_cast<int> (groupsTree.getProperty (VQIds::pitchBendRange, 2)));
        if (semitones != pitchBendRangeSemitones.load (std::memory_order_relaxed))
            pitchBendRangeSemitones.store (semitones, std::memory_order_relaxed);
    }
}

// Renaming a tag only marks the index as stale; the next search rebuilds it here. This const
// method can therefore write to the map.
int VQInstrument::findTagIndex (const juce::String& name) const
{
    if (tagNamesChanged)
    {
        tagIndexByName.clear();
        // Counting down makes the lowest index the last one written: for the names a, b, a the
        // entry for a is first 2, then 0.
        for (size_t i = sampleTags.size(); i-- > 0;) // the first of equal names wins
            tagIndexByName[sampleTags[i]->getName()] = (int) i;
        tagNamesChanged = false;
    }
    const auto found = tagIndexByName.find (name);
    return found != tagIndexByName.end() ? found->second : -1;
}

int VQInstrument::getOrCreateTagIndex (const juce::String& name)
{
    if (const auto existing = findTagIndex (name); existing >= 0)
        return existing;

    juce::ValueTree tag (VQIds::tag);
    tag.setProperty (VQIds::name, name, nullptr);
    tag.setProperty (VQIds::volume, 1, nullptr);
    tag.setProperty (VQIds::pan, 0, nullptr);
    // The callback this may trigger makes no tag object, which is why the object and its index
    // entry are added by hand below. The element goes in without an undo step.
    tagsTree.appendChild (tag, nullptr);
    sampleTags.push_back (std::make_unique<VQSampleTag> (tag));
    tagIndexByName.emplace (name, (int) sampleTags.size() - 1);
    return (int) sampleTags.size() - 1;
}

// The -1 of a failed findTagIndex can be passed straight in and gives nullptr.
VQSampleTag* VQInstrument::getTag (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, sampleTags.size()) ? sampleTags[(size_t) index].get() : nullptr;
}

VQGroupObject* VQInstrument::getGroupObject (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, groupObjects.size()) ? groupObjects[(size_t) index].get() : nullptr;
}

VQAudioBusSetting* VQInstrument::getBusSetting (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, busSettings.size()) ? busSettings[(size_t) index].get() : nullptr;
}

// The caller shares ownership, so the setting stays alive after the instrument has dropped its
// list.
std::shared_ptr<VQAudioBusSetting> VQInstrument::getSharedBusSetting (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, busSettings.size()) ? busSettings[(size_t) index] : nullptr;
}

bool VQInstrument::hasSamplesForNote (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, numNotes) &&
           notesWithSamples[(size_t) note].load (std::memory_order_relaxed);
}

void VQInstrument::setNoteHasSamples (int note) noexcept
{
    if (juce::isPositiveAndBelow (note, numNotes))
        notesWithSamples[(size_t) note].store (true, std::memory_order_relaxed);
}

void VQInstrument::clearNoteFlags() noexcept
{
    for (auto& flag : notesWithSamples)
        flag.store (false, std::memory_order_relaxed);
}

void VQInstrument::parseBuses()
{
    for (const auto& child : busesTree)
        if (child.hasType (VQIds::bus))
            busSettings.push_back (std::make_shared<VQAudioBusSetting> (paths, child));
}

// An element whose name is already taken gets no object, so a tag's index is not its element's
// position: for a, a, b the tag b has index 1.
void VQInstrument::parseTags()
{
    for (const auto& child : tagsTree)
        if (child.hasType (VQIds::tag) && findTagIndex (child.getProperty (VQIds::name).toString()) < 0)
        {
            sampleTags.push_back (std::make_unique<VQSampleTag> (child));
            tagIndexByName.emplace (sampleTags.back()->getName(), (int) sampleTags.size() - 1);
        }
}

void VQInstrument::parseGroups()
{
    if (groupFactory == nullptr)
        return;
    int position = 0;
    // The position rises only for `group` elements and so equals the object's index in
    // groupObjects, which the callbacks below rely on.
    for (const auto& child : groupsTree)
        if (child.hasType (VQIds::group))
            groupObjects.push_back (groupFactory->createGroup (*this, child, position++));
    publishGroupTargets();
}

void VQInstrument::parseEffects()
{
    for (const auto& child : effectsTree)
        if (child.hasType (VQIds::effect))
            effectSettings.push_back (std::make_shared<VQEffectSetting> (paths, child));
}

// Takes every index from the tree anew instead of shifting the old ones. The target list carries
// positions too, so it is published along with them.
void VQInstrument::renumberGroups()
{
    for (auto& group : groupObjects)
        group->setIndex (getGroupPosition (groupsTree, group->getTree()));
    publishGroupTargets();
}

// Builds a complete new list each time and leaves the earlier one untouched. The entries share
// each group's live values instead of copying them, so old and new lists lead to the same atomics.
void VQInstrument::publishGroupTargets()
{
    auto targets = std::make_shared<VQGroupTargets>();
    targets->groups.reserve (groupObjects.size());
    for (const auto& group : groupObjects)
    {
        VQGroupTargets::Entry entry{ group->getLiveValues(), {} };
        for (int t = 0; t < getNumTags(); ++t)
            if (group->hasTag (t))
                entry.tags.push_back (t);
        targets->groups.push_back (std::move (entry));
    }
    groupTargets.publish (std::move (targets));
}

void VQInstrument::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // True for attributes of `groups` itself; a change on a single `group` takes the other branch.
    if (tree == groupsTree)
        updateGroupsProperty (property);
    else
        midiOrSequencesChanged (tree);
    // Undoing a control's move restores what its bindings wrote too; firings must not add to it.
    const bool undoing = undoManager != nullptr && undoManager->isPerformingUndoRedo();
    // A plain write from the queue is treated like an undo; otherwise the mode active in the
    // binding application is used.
    const bool queuedPlain = queuedWrites != nullptr && queuedWrites->isApplyingPlainWrite();
    panelPropertyChanged (tree, property,
                          undoing || queuedPlain ? VQBindingApplication::WriteMode::plain
                                                 : bindingApplication.getActiveMode());
    if (property == VQIds::name && tree.hasType (VQIds::tag))
        tagNamesChanged = true;
}

// The first three calls run for any added child; what follows concerns `group` elements alone.
void VQInstrument::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    reportBadControllerBinding (parent, child);
    midiOrSequencesChanged (parent);
    panelChildrenChanged (parent);
    if (parent != groupsTree || ! child.hasType (VQIds::group) || groupFactory == nullptr)
        return;

    const auto position = getGroupPosition (groupsTree, child);
    // A group added between groups 0 and 1 gets position 1, and renumberGroups then moves the old
    // 1 to 2. The limit keeps the iterator within the list.
    const auto insertAt = (size_t) juce::jlimit (0, (int) groupObjects.size(), position);
    groupObjects.insert (groupObjects.begin() + (std::ptrdiff_t) insertAt,
                         groupFactory->createGroup (*this, child, position));
    renumberGroups();
}

// The group object is found by its element, not by the removed child's index: other children of
// `groups` would otherwise make the wrong group go.
void VQInstrument::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    midiOrSequencesChanged (parent);
    panelChildrenChanged (parent);
    if (parent != groupsTree || ! child.hasType (VQIds::group))
        return;

    // The element has already left `groups` at this point, so getGroupPosition would give -1 for
    // it.
    const auto found = std::find_if (groupObjects.begin(), groupObjects.end(),
                                     [&child] (const auto& g) { return g->getTree() == child; });
    // There may be no object, for instance when the model has no factory.
    if (found == groupObjects.end())
        return;
    groupObjects.erase (found);
    renumberGroups();
}
