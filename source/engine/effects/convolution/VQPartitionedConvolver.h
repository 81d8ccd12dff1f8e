#pragma once
#include <juce_core/juce_core.h>

#include "engine/effects/convolution/VQFFTWrapper.h"

#include <cstddef>
#include <vector>

// Uniformly partitioned overlap-save convolution with no added latency. The impulse is cut into
// partitions of the block size B, each transformed once (FFT length 2B). Input is collected into the
// current block; every process call transforms the block as filled so far (its unfilled end is zero)
// and adds the contribution of the earlier blocks, which is summed once per block, so any call
// length gives the exact output at once.
//
// init() allocates (any thread); process() allocates nothing and belongs to one thread at a time.
class VQPartitionedConvolver
{
public:
    VQPartitionedConvolver() = default;

    // blockSize must be a power of two (the FFT's). An empty impulse outputs silence.
    void init (size_t blockSize, const float* impulse, size_t impulseLength);
    void reset() noexcept; // forgets the input, keeps the impulse

    // Writes the convolution of the input seen so far into output. In-place use is allowed.
    void process (const float* input, float* output, size_t numSamples) noexcept;

    [[nodiscard]] size_t getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] size_t getNumPartitions() const noexcept { return numPartitions; }

private:
    void sumEarlierBlocks() noexcept;

    VQFFTWrapper fft;
    size_t blockSize = 0, numBins = 0, numPartitions = 0;

    std::vector<float> impulseRe, impulseIm; // numPartitions x numBins
    std::vector<float> historyRe, historyIm; // spectra of the last numPartitions full blocks, a ring
    size_t historyNewest = 0;                // ring slot of the newest full block
    std::vector<float> earlierRe, earlierIm; // sum over the earlier blocks for the current block
    std::vector<float> currentRe, currentIm, sumRe, sumIm;
    std::vector<float> segment; // previous block, then the current one (2B)
    std::vector<float> result;  // 2B, the second half is valid
    size_t fill = 0;            // samples of the current block received
};
