/*
 * Sorts the tree changes below one element into two callbacks, by how deep the changed node lies:
 * direct children are sources, their children are bindings. Listeners hear of changes at any
 * depth, so each handler compares parents before it reports.
 */
#include "engine/modulation/VQModulatorsWatcher.h"

#include "foundation/VQIdentifiers.h"

VQModulatorsWatcher::VQModulatorsWatcher (std::function<void()> onChange, std::function<void()> onBindingChange)
    : changed (std::move (onChange))
    , bindingChanged (std::move (onBindingChange))
{
}

VQModulatorsWatcher::~VQModulatorsWatcher()
{
    element.removeListener (this);
}

void VQModulatorsWatcher::watch (const juce::ValueTree& modulatorsElement)
{
    // Watching the same node again changes nothing; a different node is followed without calling
    // either callback.
    if (element == modulatorsElement)
        return;
    element.removeListener (this);
    element = modulatorsElement;
    element.addListener (this);
}

void VQModulatorsWatcher::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Requires a direct child, so a property of the same name deeper down is not reported as a
    // source change.
    if (property == VQIds::scope && tree.getParent() == element)
        changed();
    else if (tree.hasType (VQIds::binding) && tree.getParent().getParent() == element)
        bindingChanged();
}

void VQModulatorsWatcher::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (parent == element)
        changed();
}

void VQModulatorsWatcher::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == element)
        changed();
}

void VQModulatorsWatcher::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == element)
        changed();
}
