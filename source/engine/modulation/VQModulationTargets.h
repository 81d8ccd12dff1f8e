#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// What a modulation record addresses: the same fields a binding carries.
struct ModulationTarget
{
    static constexpr int maxTags = 128;

    int level = 0;
    int type = 0;
    int parameter = 0;
    int groupIndex = -1;
    int effectIndex = -1;
    std::array<int, maxTags> tags{};
    int tagCount = 0; // valid entries of tags, 0..maxTags

    // All seven fields equal; tags compared over tagCount entries, in order.
    [[nodiscard]] bool sameTargetAs (const ModulationTarget& other) const noexcept;
};

// The distinct targets of a preset's bindings, numbered off the audio thread whenever the modulation
// is built or a binding's target changes, and published whole with the modulator banks. Records carry
// an index into it, so nothing about a target is copied or compared per block.
//
// Built on the message thread (add), then shared read-only as std::shared_ptr<const>; the audio thread
// only reads it and never holds the last reference.
class VQModulationTargets
{
public:
    VQModulationTargets() = default;

    // Message thread: the target's index, appended when absent.
    int add (const ModulationTarget& target);

    // The target's index, or -1 when absent. A linear search: for building and for the rare record
    // numbered in another table, not for every record of a block.
    [[nodiscard]] int indexOf (const ModulationTarget& target) const noexcept;
    [[nodiscard]] int size() const noexcept { return (int) targets.size(); }
    [[nodiscard]] bool contains (int index) const noexcept { return juce::isPositiveAndBelow (index, size()); }
    [[nodiscard]] const ModulationTarget& operator[] (int index) const noexcept { return targets[(size_t) index]; }
    // Same targets under the same numbers.
    [[nodiscard]] bool sameAs (const VQModulationTargets& other) const noexcept;

private:
    std::vector<ModulationTarget> targets;
};
