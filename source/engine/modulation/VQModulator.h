#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include "engine/modulation/VQModulationData.h"
#include "foundation/VQSnapshotSlot.h"
#include "instrument/VQBinding.h"

#include <atomic>
#include <memory>
#include <vector>

class VQInstrument;

// One modulation source of the `modulators` element (an LFO, an envelope, a controller, MPE pressure
// or timbre): it produces a value per sample and reports getOutput() once per sub-block to its bank,
// which writes one record per binding.
//
// Two threads share a source. The message thread builds it, re-reads its element (setTree, the tree
// listener) and prepares it; those write only atomics, and the bindings are published whole, so the
// audio thread never reads what the message thread is changing. Everything under "Audio thread" runs
// in the bank's processing (the audio thread, or a voice's note start under the voice's lock);
// applySettings() there takes over what the message thread wrote. A source is freed on the message
// thread once its bank's audio side has let go of it.
class VQModulator : private juce::ValueTree::Listener
{
public:
    // One binding as the audio thread uses it: a copy of the parsed binding and the record it writes.
    struct Binding
    {
        VQBinding binding;
        ModulationRecord record; // target and behaviour; the value is filled per sub-block
        int target = -1;         // the record's target in the list's table; -1 when absent
    };
    // The bindings as published whole, with the table their target indices count in (held here so
    // that the table outlives every list numbered in it).
    struct Bindings
    {
        std::vector<Binding> list;
        std::shared_ptr<const VQModulationTargets> targets;

        [[nodiscard]] auto begin() const noexcept { return list.begin(); }
        [[nodiscard]] auto end() const noexcept { return list.end(); }
    };

    ~VQModulator() override;

    [[nodiscard]] const juce::Identifier& getElementType() const noexcept { return elementType; }
    [[nodiscard]] bool hasAttackTrigger() const noexcept { return attackTrigger.load (std::memory_order_relaxed); }

    // Message thread
    virtual void prepare (double sampleRate);
    // Takes the element, re-reads every attribute and rebuilds the bindings from its `binding` children.
    void setTree (juce::ValueTree element);
    [[nodiscard]] int getNumBindings() const noexcept { return liveBindings.size(); }
    [[nodiscard]] const juce::ValueTree& getTree() const noexcept { return tree; }
    // Numbers the bindings' targets in this table from now on (republishes them).
    void setTargets (std::shared_ptr<const VQModulationTargets> table);
    // Adds the target of every binding, as it reads now, to the table.
    void collectTargets (VQModulationTargets& table);

    // Audio thread
    virtual void applySettings() noexcept {}
    virtual void start() noexcept {}
    virtual void release() noexcept {}
    virtual void reset() noexcept {}
    virtual float advance() noexcept { return 0.0f; }
    virtual float getOutput() const noexcept { return 1.0f; }
    virtual void skip (int /*numSamples*/) noexcept {}
    // A binding fired by MIDI sets one of the source's settings ahead of its tree write, which the
    // source then reads back as the same value. Parameters the source has not are ignored.
    virtual void setSettingNow (BindingParameter /*parameter*/, float /*value*/) noexcept {}
    // The bindings published last (none before the first setTree).
    [[nodiscard]] const Bindings* adoptBindings() noexcept { return publishedBindings.adopt(); }

protected:
    VQModulator (VQInstrument& instrument, const juce::Identifier& type, double inputMinimum, double inputMaximum);

    // Message thread: reads one attribute of the element; unknown names are ignored.
    virtual void readProperty (const juce::Identifier& property) = 0;
    // Message thread: every attribute the source reads, in the order it reads them.
    [[nodiscard]] virtual std::vector<juce::Identifier> getPropertyNames() const = 0;
    // Called at the end of the constructor of the most derived class.
    void initialise (juce::ValueTree element);

    [[nodiscard]] float readFloat (const juce::Identifier& property, float defaultValue) const;
    [[nodiscard]] static float clampAmount (float amount) noexcept { return juce::jlimit (0.0f, 1.0f, amount); }

    VQInstrument& instrument;
    juce::ValueTree tree;
    std::atomic<float> modAmount{ 1.0f };
    std::atomic<bool> attackTrigger{ false };

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void rebuildBindings();
    void publishBindings();
    [[nodiscard]] static ModulationRecord recordOf (VQBinding& live);

    const juce::Identifier elementType;
    const double inputMinimum, inputMaximum;
    juce::OwnedArray<VQBinding> liveBindings; // message thread; they follow their elements
    VQSnapshotSlot<Bindings> publishedBindings;
    std::shared_ptr<const VQModulationTargets> targets; // message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQModulator)
};
