/*
 * Keeps one group's values, tags, effect settings and zones in step with its value tree. The
 * constructor reads the tree once; after that the listener callbacks carry property changes into
 * atomics or a published tag list, and child changes into the zones and effect settings. Every
 * zone is made by makeZone(), which also registers it as pending with the zone context, and leaves
 * through removeZone(), which undoes that and drops a sample file no longer in use. Both need the
 * context, so a group without one never holds a zone.
 */
#include "engine/zones/VQGroup.h"

#include "engine/streaming/VQWaveCache.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "foundation/VQTreeChildren.h"
#include "foundation/VQValueText.h"
#include "instrument/VQEffectSetting.h"
#include "instrument/VQInstrument.h"

namespace
{
// A missing attribute is read as the text "1". The converted gain is held within 0 to 16, so
// neither a negative nor a huge factor reaches the renderer.
float readGain (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto text = tree.getProperty (name, 1).toString();
    return juce::jlimit (0.0f, 16.0f, (float) VQValueText::decibelTextToGain (text));
}
} // namespace

VQGroup::VQGroup (VQInstrument& owner, juce::ValueTree groupElement, int groupIndex, VQZoneContext* context)
    : instrument (owner)
    , index (groupIndex)
    , tree (std::move (groupElement))
    , zoneContext (context)
{
    for (const auto* name : { &VQIds::volume, &VQIds::modVolume, &VQIds::groupPan, &VQIds::groupTuning, &VQIds::tags })
        applyProperty (*name);
    tree.addListener (this);

    effectsTree = tree.getChildWithName (VQIds::effects);
    for (const auto& child : tree)
    {
        if (child.hasType (VQIds::effects))
            addEffectSettings (child);
        else if (child.hasType (VQIds::sample))
            if (auto zone = makeZone (child))
                zones.add (zone);
    }
}

// The listener goes first, so no tree callback can reach a half-destroyed group. The loop runs
// backwards because removeZone() shrinks the list: with three zones it takes 2, 1, 0, and the
// indices still to come stay valid.
VQGroup::~VQGroup()
{
    tree.removeListener (this);
    for (int i = zones.size(); --i >= 0;)
        removeZone (*zones[i]);
}

// Volume is stored in the group itself, while modVolume, pan and tuning go to the live values
// shared with the instrument. Relaxed stores are enough because each value stands alone and
// announces no other data. Pan is written in percent: 50 becomes 0.5, and -250 gives -2.5, which
// is clamped to -1.
void VQGroup::applyProperty (const juce::Identifier& name)
{
    if (name == VQIds::volume)
        volume.store (readGain (tree, name), std::memory_order_relaxed);
    else if (name == VQIds::modVolume)
        live->modVolume.store (readGain (tree, name), std::memory_order_relaxed);
    else if (name == VQIds::groupPan)
        live->pan.store (juce::jlimit (-1.0f, 1.0f, static_cast<float> (tree.getProperty (name, 0)) / 100.0f),
                         std::memory_order_relaxed);
    else if (name == VQIds::groupTuning)
        live->tuning.store (juce::jlimit (-36.0f, 36.0f, static_cast<float> (tree.getProperty (name, 0))),
                            std::memory_order_relaxed);
    else if (name == VQIds::tags)
        readTags();
}

// Writes the live value only, not the tree, so the next change of the `groupTuning` attribute
// replaces it. setPan() relates to `groupPan` in the same way.
void VQGroup::setTuning (float semitones)
{
    live->tuning.store (juce::jlimit (-36.0f, 36.0f, semitones), std::memory_order_relaxed);
}

void VQGroup::setPan (float newPan)
{
    live->pan.store (juce::jlimit (-1.0f, 1.0f, newPan), std::memory_order_relaxed);
}

bool VQGroup::hasTag (int tagIndex) const noexcept
{
    // Only the first numTags entries count; those behind them may be left over from a longer,
    // earlier list.
    for (int i = 0; i < numTags; ++i)
        if (tagIndices[(size_t) i] == tagIndex)
            return true;
    return false;
}

// The list is rebuilt on every read: a changed `tags` attribute replaces the group's tags rather
// than adding to them.
void VQGroup::readTags()
{
    juce::StringArray names;
    // A comma inside double quotes does not split a name. Names are passed on untrimmed, and a
    // repeated name takes a second place.
    names.addTokens (tree.getProperty (VQIds::tags).toString(), ",", "\"");

    numTags = 0;
    for (const auto& name : names)
    {
        if (numTags == maxTags)
            break;
        tagIndices[(size_t) numTags++] = instrument.getOrCreateTagIndex (name);
    }

    // Other threads read this complete copy, never tagIndices, which is overwritten in place
    // above.
    auto copy = std::make_shared<Tags>();
    copy->indices = tagIndices;
    copy->count = numTags;
    publishedTags.publish (std::move (copy));
}

void VQGroup::addEffectSettings (const juce::ValueTree& effectsElement)
{
    for (const auto& child : effectsElement)
        if (child.hasType (VQIds::effect))
            effectSettings.push_back (std::make_shared<VQEffectSetting> (instrument.getSamplePathResolver(), child));
}

void VQGroup::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // A value tree listener also hears changes in the tree's descendants, such as a `sample`
    // element's attributes; those are not the group's values.
    if (changed != tree)
        return;
    applyProperty (property);
    // Comes after the re-read, so whatever the instrument asks this group about its tags is
    // answered from the new list.
    if (property == VQIds::tags)
        instrument.publishGroupTargets();
}

void VQGroup::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != tree)
        return;

    if (child.hasType (VQIds::sample))
    {
        auto zone = makeZone (child);
        if (zone == nullptr)
            return;

        // The zone list holds samples only, so the position has to be one among the `sample`
        // children to keep both in the same order.
        const auto position = VQTreeChildren::getSampleIndex (tree, child);
        if (position < 0)
        {
            VQLog::getInstance().log (400, "Unable to find newly added sample!!!!");
            // The zone is not in the list yet, but makeZone() has already registered it as
            // pending, and removeZone() takes that back.
            removeZone (*zone);
            return;
        }
        // Inserted before the notification, so a receiver that looks through getZones() already
        // finds the new zone.
        zones.insert (position, zone.get());
        zoneContext->sendZoneAddedAfterLoad (*zone);
        return;
    }

    if (! child.hasType (VQIds::effects))
        return;
    // The first `effects` element stays the group's effects tree; a later one only appends its
    // settings.
    if (! effectsTree.isValid())
        effectsTree = child;
    addEffectSettings (child);
}

// The zone is found by its element, not by the removed child's index: the index counts every
// child, so an `effects` element before the samples would make the wrong zone go.
void VQGroup::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != tree)
    {
        VQLog::getInstance().log (400,
                                  "valueTreeChildRemoved(): Being notified about someone else's child being removed!");
        return;
    }
    // Without a context no zone was made for the sample, so its removal is no reason to log a
    // missing one.
    if (! child.hasType (VQIds::sample) || zoneContext == nullptr)
        return;

    if (auto* zone = findZone (child))
        removeZone (*zone);
    else
        VQLog::getInstance().log (
            400, "valueTreeChildRemoved(): We were just asked to remove a sample that seemingly wasn't in the preset!");
}

juce::ReferenceCountedObjectPtr<VQSamplerSound> VQGroup::makeZone (const juce::ValueTree& sampleElement)
{
    if (zoneContext == nullptr)
        return nullptr;

    // The reference-counted pointer owns the zone from the start. Putting it into the zone list is
    // left to the caller: the constructor appends, a later addition inserts by position.
    juce::ReferenceCountedObjectPtr<VQSamplerSound> zone (
        new VQSamplerSound (*zoneContext, instrument, this, sampleElement, tree, instrument.getGroupsTree()));
    zoneContext->addPendingZone (*zone);
    return zone;
}

// The zone lets go of its file first, so a file no zone attaches any more leaves the pool. What
// still plays the zone keeps the file alive through the zone state it holds.
void VQGroup::removeZone (VQSamplerSound& zone)
{
    // Taking the zone out of the list may drop its last other reference, so this one keeps it
    // valid to the end of the method. The file is fetched before the zone detaches from it, for
    // the check at the end.
    const juce::ReferenceCountedObjectPtr<VQSamplerSound> keepAlive (&zone);
    const auto file = zone.getWaveFile();

    zone.detachFromFile();
    zoneContext->sendZoneRemoved (zone);
    zone.detachFromGroup();
    zoneContext->removePendingZone (zone);
    zones.removeObject (&zone);

    // With two zones on one file, removing the first leaves the file in the pool and removing the
    // second takes it out.
    if (file != nullptr && ! zoneContext->isFileInUse (*file))
        zoneContext->getPool().remove (*file);
}

VQSamplerSound* VQGroup::findZone (const juce::ValueTree& sampleElement) const
{
    for (auto* zone : zones)
        if (zone->getSampleTree() == sampleElement)
            return zone;
    return nullptr;
}

bool VQGroup::usesFile (const VQWaveCacheFile& file) const
{
    // Compares the file object's address, not its path.
    for (auto* zone : zones)
        if (zone->getWaveFile().get() == &file)
            return true;
    return false;
}
