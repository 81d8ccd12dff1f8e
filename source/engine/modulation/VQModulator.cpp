/*
 * Keeps a modulation source in step with its tree element and hands its bindings to the audio
 * thread. setTree reads the attributes and creates one live binding per child; publishBindings
 * then copies them all into a new list and swaps it in whole. Later attribute changes go to
 * readProperty, while a changed binding or a new target table causes a fresh publish. For targets
 * to get valid indices, collectTargets has to fill the table before setTargets receives it.
 */
#include "engine/modulation/VQModulator.h"

#include "foundation/VQIdentifiers.h"

VQModulator::VQModulator (VQInstrument& model, const juce::Identifier& type, double minimum, double maximum)
    : instrument (model)
    , elementType (type)
    , inputMinimum (minimum)
    , inputMaximum (maximum)
{
}

VQModulator::~VQModulator()
{
    tree.removeListener (this);
}

void VQModulator::initialise (juce::ValueTree element)
{
    setTree (std::move (element));
}

void VQModulator::prepare (double) {}

void VQModulator::setTree (juce::ValueTree element)
{
    // Listening stops first and resumes last, so no callback from the new element arrives while
    // its attributes and bindings are still being read.
    tree.removeListener (this);
    tree = std::move (element);
    for (const auto& property : getPropertyNames())
        readProperty (property);
    rebuildBindings();
    tree.addListener (this);
}

float VQModulator::readFloat (const juce::Identifier& property, float defaultValue) const
{
    return (float) tree.getProperty (property, defaultValue);
}

void VQModulator::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // ValueTree equality means the same node, not equal contents, so a child with matching
    // properties is not mistaken for this element.
    if (changed == tree)
        readProperty (property);
    else if (changed.hasType (VQIds::binding) && changed.getParent() == tree)
        publishBindings(); // a binding re-parsed: its copy must follow
}

void VQModulator::rebuildBindings()
{
    liveBindings.clear();
    for (const auto& child : tree)
    {
        if (! child.hasType (VQIds::binding))
            continue;
        auto* binding = liveBindings.add (new VQBinding (instrument));
        binding->setTree (child);
    }
    publishBindings();
}

void VQModulator::setTargets (std::shared_ptr<const VQModulationTargets> table)
{
    targets = std::move (table);
    publishBindings();
}

void VQModulator::collectTargets (VQModulationTargets& table)
{
    for (auto* live : liveBindings)
        table.add (recordOf (*live));
}

ModulationRecord VQModulator::recordOf (VQBinding& live)
{
    live.parse(); // the tree may tell this source before it tells the binding
    ModulationRecord record;
    record.level = (int) live.level;
    record.type = (int) live.type;
    record.parameter = (int) live.parameter;
    record.groupIndex = live.groupIndex;
    record.effectIndex = live.effectIndex;
    // Limits the copy below to the size of the record's tag array.
    record.tagCount = juce::jlimit (0, ModulationTarget::maxTags, live.numTags);
    std::copy (live.tagIndices.begin(), live.tagIndices.begin() + record.tagCount, record.tags.begin());
    record.modBehavior = (int) live.modBehavior;
    return record;
}

void VQModulator::publishBindings()
{
    // Built aside and never altered once published, so the audio thread sees either the old list
    // or the new one.
    auto next = std::make_unique<Bindings>();
    next->targets = targets;
    next->list.reserve ((size_t) liveBindings.size());
    for (auto* live : liveBindings)
    {
        const auto record = recordOf (*live);
        // A target absent from the table, or no table yet, gives -1, an index the record store
        // drops.
        next->list.push_back ({ *live, record, targets != nullptr ? targets->indexOf (record) : -1 });
        // Only the copy receives this source's input range; the live binding is left as parsed.
        next->list.back().binding.translation.inputMinimum = inputMinimum;
        next->list.back().binding.translation.inputMaximum = inputMaximum;
    }
    publishedBindings.publish (std::move (next));
}
