#pragma once
#include "engine/effects/VQEffectsChain.h"
#include "engine/zones/VQVelocityFilterTables.h"
#include "instrument/VQBindingCodes.h"
#include "instrument/VQValueTranslation.h"

#include <memory>
#include <vector>

class VQGroup;
struct VQGroupLiveValues;
class VQInstrument;
class VQTempoManager;

// A velocity binding of the `midi` element that sets the cutoff or resonance of the filter in slot
// effectIndex of every group chain when a note starts. Read-only once published.
struct VQVelocityFilterBinding
{
    int effectIndex = -1;
    BindingParameter parameter = BindingParameter::none;
    VQValueTranslation translation;
    double factor = 1.0;
    double atZero = 0.0, atOne = 1.0; // the translation of velocities 0 and 1

    // Any thread: what the binding makes of a velocity 0..1.
    [[nodiscard]] VQVelocityFilterTables::BindingResponse responseAt (double velocity) const noexcept;
};

// The group effect chains, ready-built: one chain per group with effects and per wave player, so a
// note start only looks its chain up. Immutable once published (the chains inside are rebuilt in
// place, which they publish themselves); carried to the audio thread by the engine snapshot.
struct VQGroupChainSet
{
    struct Entry
    {
        const VQGroup* group = nullptr;                      // a key only, never read through
        const VQGroupLiveValues* values = nullptr;           // the group's in the published group list; a key only
        std::vector<std::shared_ptr<VQEffectsChain>> chains; // by player number - 1
    };
    std::vector<Entry> entries;
    std::vector<VQVelocityFilterBinding> velocityBindings;

    // Any thread: the chain of that group for that player, or nullptr.
    [[nodiscard]] VQEffectsChain* find (const VQGroup* group, int playerNumber) const noexcept;
};

// Builds the group chain sets on the message thread. A rebuild keeps the chain of every group and
// player that stays (with its processors, by the chains' own reuse rule) and makes the missing ones,
// prepared for the current rate; chains that went stay alive in the sets that still list them.
class VQGroupChains
{
public:
    explicit VQGroupChains (VQTempoManager& tempo);

    // Message thread
    // Also reads the velocity bindings on group filters (parsing may add tags to the instrument).
    void rebuild (VQInstrument& instrument, int numPlayers);
    void clear();
    // Rendering stopped.
    void prepare (double sampleRate, int blockSize);
    void setDisableEffectsWhenNotInUse (bool shouldDisable);
    [[nodiscard]] const std::shared_ptr<const VQGroupChainSet>& getCurrent() const noexcept { return current; }

private:
    VQTempoManager& tempoManager;
    std::shared_ptr<const VQGroupChainSet> current;
    double sampleRate = 0.0;
    int blockSize = 0;
    bool disableEffectsWhenNotInUse = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQGroupChains)
};
