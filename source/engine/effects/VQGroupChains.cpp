/*
 * Keeps one effects chain per player for each group that has effects, together with the velocity
 * bindings that drive group filters. rebuild assembles a new set beside the current one, carries
 * over the chains that still apply, and then swaps the set in whole. The sample rate, block size
 * and disable flag are remembered, so that chains made later start out like the existing ones.
 */
#include "engine/effects/VQGroupChains.h"

#include "engine/zones/VQGroup.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQBinding.h"
#include "instrument/VQInstrument.h"

namespace
{
// Picks the enabled velocity bindings that aim at a group effect's filter cutoff or resonance and
// skips the rest.
std::vector<VQVelocityFilterBinding> readVelocityFilterBindings (VQInstrument& instrument)
{
    std::vector<VQVelocityFilterBinding> found;
    for (const auto& element : instrument.getMidiTree().getChildWithName (VQIds::velocity))
    {
        // A fresh object per element, so nothing parsed from one binding carries over to the next.
        VQBinding binding (instrument);
        binding.parse (element);
        if (! binding.enabled || binding.level != BindingLevel::group || binding.type != BindingType::effect ||
            (binding.parameter != BindingParameter::fxFilterFrequency &&
             binding.parameter != BindingParameter::fxFilterResonance))
            continue;

        VQVelocityFilterBinding b;
        b.effectIndex = binding.effectIndex;
        b.parameter = binding.parameter;
        b.translation = binding.translation;
        b.factor = binding.factor;
        // The responses at both ends of the velocity range don't depend on the note. Worked out
        // here once, they leave responseAt a single translation to evaluate.
        b.atZero = (double) b.translation.apply (0.0, b.factor, 0.0, 1.0);
        b.atOne = (double) b.translation.apply (1.0, b.factor, 0.0, 1.0);
        found.push_back (std::move (b));
    }
    return found;
}
} // namespace

VQVelocityFilterTables::BindingResponse VQVelocityFilterBinding::responseAt (double velocity) const noexcept
{
    return { atZero, atOne, (double) translation.apply (velocity, factor, 0.0, 1.0),
             translation.kind == TranslationKind::passThrough };
}

VQEffectsChain* VQGroupChainSet::find (const VQGroup* group, int playerNumber) const noexcept
{
    if (group == nullptr)
        return nullptr;
    for (const auto& e : entries)
        if (e.group == group)
            return juce::isPositiveAndNotGreaterThan (playerNumber, (int) e.chains.size())
                       ? e.chains[(size_t) playerNumber - 1].get()
                       : nullptr;
    return nullptr;
}

VQGroupChains::VQGroupChains (VQTempoManager& tempo)
    : tempoManager (tempo)
{
}

void VQGroupChains::rebuild (VQInstrument& instrument, int numPlayers)
{
    auto next = std::make_shared<VQGroupChainSet>();
    next->velocityBindings = readVelocityFilterBindings (instrument);
    for (int g = 0; g < instrument.getNumGroups(); ++g)
    {
        const auto* group = instrument.getGroup (g);
        // Such groups get no entry, so find returns nullptr for them.
        if (group == nullptr || group->getEffectSettings().empty())
            continue;

        VQGroupChainSet::Entry entry;
        entry.group = group;
        entry.values = group->getLiveValues().get();
        entry.chains.reserve ((size_t) numPlayers);
        // Players count from 1 and the vector from 0: player 1 has chains[0].
        for (int number = 1; number <= numPlayers; ++number)
        {
            std::shared_ptr<VQEffectsChain> chain;
            // Takes over the chain this player had for the same group object, so its processors,
            // and any tail still sounding, survive the rebuild. More players than before leave
            // `chain` null for the added ones.
            if (current != nullptr)
                for (const auto& e : current->entries)
                    if (e.group == group && number <= (int) e.chains.size())
                        chain = e.chains[(size_t) number - 1];
            if (chain == nullptr)
            {
                chain = std::make_shared<VQEffectsChain> (tempoManager);
                chain->setDisableEffectsWhenNotInUse (disableEffectsWhenNotInUse);
                // Comes before the chain's rebuild, which prepares new processors only in a
                // prepared chain. With no rate known yet, prepare below catches up on it.
                if (sampleRate > 0.0)
                    chain->prepare (sampleRate, blockSize, 2, true);
            }
            // Kept and new chains alike take the group's present settings; a kept one reuses the
            // processors whose kind hasn't changed.
            chain->rebuild (group->getEffectSettings());
            entry.chains.push_back (std::move (chain));
        }
        next->entries.push_back (std::move (entry));
    }
    // Chains of removed groups or surplus players are not in the new set and go once the old set's
    // last owner lets go.
    current = std::move (next);
}

void VQGroupChains::clear()
{
    // An empty set, not a null pointer. The next rebuild finds no chains to take over and starts
    // with fresh ones.
    current = std::make_shared<VQGroupChainSet>();
}

void VQGroupChains::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    // Not forced, so a chain already prepared with these values is left undisturbed.
    if (current != nullptr)
        for (const auto& e : current->entries)
            for (const auto& chain : e.chains)
                chain->prepare (sampleRate, blockSize, 2, false);
}

void VQGroupChains::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    // Remembered for chains that rebuild creates later; the loop covers those that exist now.
    disableEffectsWhenNotInUse = shouldDisable;
    if (current != nullptr)
        for (const auto& e : current->entries)
            for (const auto& chain : e.chains)
                chain->setDisableEffectsWhenNotInUse (shouldDisable);
}
