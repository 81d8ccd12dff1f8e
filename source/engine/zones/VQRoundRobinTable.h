#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// Round-robin positions of the sampler, one per (sequence length, trigger, sequence mode).
//
// The audio thread owns the positions: it advances them when an event of a trigger arrives and
// tests zones against them. The two other writers never touch the positions: the loading thread
// raises the length of row 0 (zones that leave the length to the sampler) through atomics, and
// the message thread requests a reset, which the audio thread applies before its next use. So
// nothing here locks, and no thread ever sees a half-written table.
class VQRoundRobinTable
{
public:
    static constexpr int numLengths = 100; // sequence lengths 0..99; row 0 is sized by its zones
    static constexpr int numTriggers = 5;  // attack, release, cc, first, legato
    static constexpr int numModes = 4;     // always, round robin, true random, random

    static constexpr int modeAlways = 0;
    static constexpr int modeRoundRobin = 1;
    static constexpr int modeTrueRandom = 2;
    static constexpr int modeRandom = 3;

    VQRoundRobinTable();

    // Any thread (the message thread when the zones are cleared). Every row L gets length L and
    // position 1; the positions are reset by the audio thread on its next use.
    void reset() noexcept;

    // Any thread (the loading thread when a zone is added): row 0's length for that trigger and
    // mode grows to at least the zone's position.
    void raiseAutomaticLength (int trigger, int mode, int seqPosition) noexcept;

    // Audio thread
    void advance (int trigger) noexcept;
    [[nodiscard]] bool passes (int trigger, int mode, int seqLength, int seqPosition) noexcept;
    [[nodiscard]] int getPosition (int length, int trigger, int mode) noexcept;
    [[nodiscard]] int getLength (int length, int trigger, int mode) const noexcept;

    // Tests and offline renders: makes the random modes repeatable.
    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

private:
    void applyPendingReset() noexcept;
    static int rowFor (int seqLength) noexcept { return seqLength <= 0 ? 0 : juce::jmin (seqLength, numLengths - 1); }
    static int slot (int length, int trigger, int mode) noexcept
    {
        return (length * numTriggers + trigger) * numModes + mode;
    }

    std::array<std::atomic<int>, numTriggers * numModes> automaticLengths;
    std::atomic<juce::uint32> resetsRequested{ 0 };
    juce::uint32 resetsApplied = 0;                                 // audio thread
    std::array<int, numLengths * numTriggers * numModes> positions; // audio thread
    juce::Random random;                                            // audio thread

    JUCE_DECLARE_NON_COPYABLE (VQRoundRobinTable)
};
