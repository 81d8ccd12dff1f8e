#pragma once
#include "engine/modulation/VQLFOWavetables.h"
#include "engine/modulation/VQOscillator.h"

// Reads a set of tables of halving length (the saw and square LFOs), always the longest table
// that fits in one period, so a fast LFO steps through few coarse points instead of skipping
// over many. The set belongs to the sampler, which outlives every LFO; audio thread only after
// construction.
class SteppedWavetableOscillator final : public VQOscillator
{
public:
    explicit SteppedWavetableOscillator (const VQLFOWavetables::TableSet& tableSet);

    // Also picks the table; a change of table keeps the position within the period.
    void setFrequency (float newFrequency, float newSampleRate) noexcept override;
    void reset() noexcept override { phase = 0.0f; }
    float getNextSample() noexcept override { return readAndAdvance (table, tableLength, phase, increment); }
    void skip (unsigned int numSamples) noexcept override
    {
        phase = wrapPhase ((double) phase + (double) numSamples * (double) increment, tableLength);
    }

    [[nodiscard]] float getPhase() const noexcept { return phase; }
    [[nodiscard]] int getTableLength() const noexcept { return tableLength; }

private:
    const VQLFOWavetables::TableSet* tables; // not owned
    const float* table;                      // the one in use
    int tableLength;
    float phase = 0.0f;
    float increment = 0.0f;
    float frequency = 0.0f;
    float sampleRate = 0.0f;
};
