/*
 * Turns one `group` element into numbers that can be read while rendering, then follows the tree
 * so that later edits land in the same fields. The constructor reads each known property once,
 * starts listening, and collects the effect settings. After that, property changes go through
 * applyProperty and new `effects` elements through addEffectSettings. Values are clamped as they
 * are stored, so readers need no range checks.
 */
#include "engine/VQGroup.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQValueText.h"
#include "instrument/VQEffectSetting.h"
#include "instrument/VQInstrument.h"

namespace
{
// A missing property reads as the text "1". The converted gain is held to 0..16, so an extreme
// value cannot go negative or beyond 16.
float readGain (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto text = tree.getProperty (name, 1).toString();
    return juce::jlimit (0.0f, 16.0f, (float) VQValueText::decibelTextToGain (text));
}
} // namespace

VQGroup::VQGroup (VQInstrument& owner, juce::ValueTree groupElement, int groupIndex)
    : instrument (owner), index (groupIndex), tree (std::move (groupElement))
{
    for (const auto* name : { &VQIds::volume, &VQIds::modVolume, &VQIds::groupPan, &VQIds::groupTuning, &VQIds::tags })
        applyProperty (*name);
    tree.addListener (this);

    // effectsTree keeps the first `effects` child, while the loop takes settings from every one,
    // in tree order.
    effectsTree = tree.getChildWithName (VQIds::effects);
    for (const auto& child : tree)
        if (child.hasType (VQIds::effects))
            addEffectSettings (child);
}

VQGroup::~VQGroup()
{
    tree.removeListener (this);
}

void VQGroup::applyProperty (const juce::Identifier& name)
{
    // Pan is written in percent: -50 is stored as -0.5, and 250 becomes 2.5 and is clamped to 1.
    if (name == VQIds::volume)
        volume.store (readGain (tree, name), std::memory_order_relaxed);
    else if (name == VQIds::modVolume)
        modVolume.store (readGain (tree, name), std::memory_order_relaxed);
    else if (name == VQIds::groupPan)
        pan.store (juce::jlimit (-1.0f, 1.0f, static_cast<float> (tree.getProperty (name, 0)) / 100.0f),
                   std::memory_order_relaxed);
    else if (name == VQIds::groupTuning)
        tuning.store (juce::jlimit (-36.0f, 36.0f, static_cast<float> (tree.getProperty (name, 0))),
                      std::memory_order_relaxed);
    else if (name == VQIds::tags)
        readTags();
}

void VQGroup::setTuning (float semitones)
{
    // The tree is not written, so the next change of `groupTuning` replaces this value.
    tuning.store (juce::jlimit (-36.0f, 36.0f, semitones), std::memory_order_relaxed);
}

void VQGroup::setPan (float newPan)
{
    pan.store (juce::jlimit (-1.0f, 1.0f, newPan), std::memory_order_relaxed);
}

bool VQGroup::hasTag (int tagIndex) const noexcept
{
    // Entries from numTags on may be left over from a longer list, so the search stops there.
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
    // A comma inside double quotes does not split a name. An empty attribute gives no names and so
    // clears the tags.
    names.addTokens (tree.getProperty (VQIds::tags).toString(), ",", "\"");

    numTags = 0;
    for (const auto& name : names)
    {
        // Names after the first 128 are dropped and never reach the instrument.
        if (numTags == maxTags)
            break;
        tagIndices[(size_t) numTags++] = instrument.getOrCreateTagIndex (name);
    }
}

void VQGroup::addEffectSettings (const juce::ValueTree& effectsElement)
{
    for (const auto& child : effectsElement)
        if (child.hasType (VQIds::effect))
            effectSettings.push_back (
                std::make_shared<VQEffectSetting> (instrument.getSamplePathResolver(), child));
}

void VQGroup::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in descendants, whose properties may share a name
    // with the group's.
    if (changed == tree)
        applyProperty (property);
}

void VQGroup::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != tree || ! child.hasType (VQIds::effects))
        return;
    // The first `effects` element stays the one handed out; later ones only append settings.
    if (! effectsTree.isValid())
        effectsTree = child;
    addEffectSettings (child);
}
