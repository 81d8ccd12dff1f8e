/*
 * Tracks which step of a sequence is current for each combination of length row, trigger and mode.
 * passes() compares a zone's step with it and advance() moves it on; row 0 takes its length from
 * the highest step reported to raiseAutomaticLength(). reset() clears those lengths but leaves the
 * plain, non-atomic positions to the next getPosition() or advance(), which refills them.
 */
#include "engine/zones/VQRoundRobinTable.h"

VQRoundRobinTable::VQRoundRobinTable()
{
    for (auto& length : automaticLengths)
        length.store (0, std::memory_order_relaxed);
    positions.fill (1);
}

void VQRoundRobinTable::reset() noexcept
{
    for (auto& length : automaticLengths)
        length.store (0, std::memory_order_relaxed);
    // The release pairs with the acquire in applyPendingReset(): whoever sees the new count also
    // sees the lengths cleared before it. Several resets in a row end in one refill.
    resetsRequested.fetch_add (1, std::memory_order_release);
}

void VQRoundRobinTable::raiseAutomaticLength (int trigger, int mode, int seqPosition) noexcept
{
    if (! juce::isPositiveAndBelow (trigger, numTriggers) || ! juce::isPositiveAndBelow (mode, numModes))
        return;

    auto& length = automaticLengths[(size_t) (trigger * numModes + mode)];
    // A failed exchange reloads current, so the loop ends once another thread has stored an equal
    // or larger step. From 3, a report of 5 raises the length to 5 and a report of 2 changes
    // nothing.
    for (auto current = length.load (std::memory_order_relaxed); current < seqPosition;)
        if (length.compare_exchange_weak (current, seqPosition, std::memory_order_relaxed))
            break;
}

int VQRoundRobinTable::getLength (int length, int trigger, int mode) const noexcept
{
    if (length != 0)
        return length;
    return automaticLengths[(size_t) (trigger * numModes + mode)].load (std::memory_order_relaxed);
}

int VQRoundRobinTable::getPosition (int length, int trigger, int mode) noexcept
{
    applyPendingReset();
    return positions[(size_t) slot (length, trigger, mode)];
}

void VQRoundRobinTable::applyPendingReset() noexcept
{
    const auto requested = resetsRequested.load (std::memory_order_acquire);
    if (requested != resetsApplied)
    {
        positions.fill (1);
        resetsApplied = requested;
    }
}

void VQRoundRobinTable::advance (int trigger) noexcept
{
    if (! juce::isPositiveAndBelow (trigger, numTriggers))
        return;

    applyPendingReset();

    for (int row = 0; row < numLengths; ++row)
    {
        for (int mode = modeRoundRobin; mode < numModes; ++mode)
        {
            // The row number is itself the length, except row 0, which stands for the automatic
            // one.
            const auto length = getLength (row, trigger, mode);
            if (length <= 1)
                continue;

            auto& position = positions[(size_t) slot (row, trigger, mode)];
            if (mode == modeRoundRobin)
            {
                // With length 3 the steps run 1, 2, 3, 1; a position beyond a shrunken length also
                // returns to 1.
                position = position + 1 > length ? 1 : position + 1;
            }
            else if (mode == modeTrueRandom)
            {
                position = random.nextInt (length) + 1;
            }
            else
            {
                // Uniform over the other positions, drawn once: no retry loop on the audio thread.
                // A position left beyond a shrunken length counts as none of them.
                const bool currentIsInRange = position >= 1 && position <= length;
                // With length 4 and position 2 the draw is 1 to 3; 2 and 3 then move up to 3 and
                // 4, leaving 1, 3 and 4 equally likely.
                auto drawn = random.nextInt (currentIsInRange ? length - 1 : length) + 1;
                if (currentIsInRange && drawn >= position)
                    ++drawn;
                position = drawn;
            }
        }
    }
}

// Only tests and never advances, so zones checked before the next advance() are measured against
// the same step. An unknown mode lets the zone play, whereas an unknown trigger blocks it.
bool VQRoundRobinTable::passes (int trigger, int mode, int seqLength, int seqPosition) noexcept
{
    if (mode == modeAlways || ! juce::isPositiveAndBelow (mode, numModes))
        return true;
    if (! juce::isPositiveAndBelow (trigger, numTriggers))
        return false;
    return getPosition (rowFor (seqLength), trigger, mode) == seqPosition;
}
