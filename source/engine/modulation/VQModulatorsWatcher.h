#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// Tells its owner when the sources of a `modulators` element change: a source added, removed or
// moved, or a source's `scope` rewritten (it moves to the other bank); and, apart, when a binding of a
// source is rewritten (its target may be new to the preset). Other attributes are not reported: every
// source follows its own element. Message thread.
class VQModulatorsWatcher final : private juce::ValueTree::Listener
{
public:
    VQModulatorsWatcher (std::function<void()> onChange, std::function<void()> onBindingChange);
    ~VQModulatorsWatcher() override;

    // Follows this element from now on (the preset's, after each load).
    void watch (const juce::ValueTree& modulatorsElement);

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    std::function<void()> changed;
    std::function<void()> bindingChanged;
    juce::ValueTree element;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQModulatorsWatcher)
};
