#pragma once
#include <juce_core/juce_core.h>

#include "engine/effects/convolution/VQFFTWrapper.h"

#include <cstddef>
#include <memory>
#include <vector>

// Uniformly partitioned overlap-save convolution with no added latency. The impulse is cut into
// partitions of the block size B, each transformed once (FFT length 2B). Input is collected into the
// current block; every process call transforms the block as filled so far (its unfilled end is zero)
// and adds the contribution of the earlier blocks, which is summed once per block, so any call
// length gives the exact output at once.
//
// Speed: the spectra of the last blocks form a ring (a frequency-domain delay line) of packed spectra
// in one aligned array, the impulse's likewise. With small blocks the whole delay line does not stay
// in cache from one block to the next, so the contributions of all blocks older than a batch of G
// coming blocks are summed for the whole batch at once, a few bins at a time, which reads each
// spectrum once per batch instead of once per block. That work is spread in a few pieces over the
// blocks of the batch before, so no block carries it alone; the blocks of the running batch are
// added block by block. Long blocks, whose spectra stream from memory, are summed in pairs: one pass
// over the older spectra serves two blocks. Silent input skips the transforms and the sums it would
// only add zeros to.
//
// init() allocates (any thread); process() allocates nothing and belongs to one thread at a time.
class VQPartitionedConvolver
{
public:
    VQPartitionedConvolver() = default;

    // blockSize must be a power of two (the FFT's). An empty impulse outputs silence.
    void init (size_t blockSize, const float* impulse, size_t impulseLength);
    void reset() noexcept; // forgets the input, keeps the impulse

    // Places the batch boundaries a number of samples later (after init or reset, before the first
    // process call), as if that much silence had come first. Convolvers run side by side can so take
    // turns with their batch sums instead of running them in the same block.
    void delayBatches (size_t samples) noexcept;

    // Writes the convolution of the input seen so far into output. In-place use is allowed.
    void process (const float* input, float* output, size_t numSamples) noexcept;

    [[nodiscard]] size_t getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] size_t getNumPartitions() const noexcept { return numPartitions; }
    // A delay for a second convolver side by side with this one after which their batch sums, and
    // the pieces of them spread between, never fall into the same block (as far as their number allows).
    [[nodiscard]] size_t getTurnSamples() const noexcept;

private:
    struct FreeAligned
    {
        void operator() (float* p) const noexcept;
    };
    using AlignedFloats = std::unique_ptr<float[], FreeAligned>;
    [[nodiscard]] static AlignedFloats allocateAligned (size_t count);

    [[nodiscard]] float* historySlot (size_t slot) const noexcept { return history.get() + slot * spectrumStride; }
    [[nodiscard]] const float* impulsePartition (size_t k) const noexcept
    {
        return impulseSpectra.get() + k * spectrumStride;
    }
    void addToBatch (float* sums, size_t from, size_t lag, size_t window, size_t first, size_t last) const noexcept;
    void addGroupToBatch (float* sums, size_t from, size_t lag, size_t window, size_t first, size_t last,
                          size_t offset) const noexcept;
    void startBatch() noexcept;
    void continueNextBatch() noexcept;
    void sumEarlierBlocks() noexcept;
    void completeBlock() noexcept;

    VQFFTWrapper fft;
    size_t blockSize = 0, numPartitions = 0;
    size_t spectrumFloats = 0; // 2B: one packed spectrum
    size_t spectrumStride = 0; // from one spectrum to the next in the ring and the impulse
    size_t batchBlocks = 1;    // blocks whose older contributions are summed together

    AlignedFloats impulseSpectra;        // numPartitions packed spectra
    AlignedFloats history;               // ring of the last numPartitions blocks' spectra
    std::vector<unsigned char> isSilent; // per ring slot: the block's spectrum is all zero
    size_t numSilentSlots = 0;
    size_t newest = 0; // ring slot of the newest full block; the current block is written to the next

    AlignedFloats batch;       // batchBlocks packed sums over the blocks before the batch
    AlignedFloats nextBatch;   // the same for the next batch, over the blocks before this one
    size_t batchNewest = 0;    // ring slot of the block before the batch
    size_t batchPosition = 0;  // block of the running batch
    bool batchIsZero = true;   // every block before the batch is silent
    AlignedFloats earlier;     // sum over the earlier blocks for the current block
    bool earlierIsZero = true; // so a silent block needs no inverse transform
    AlignedFloats sum;         // earlier plus the current block's share
    AlignedFloats segment;     // the previous block, then the current one (2B)
    AlignedFloats result;      // 2B, the second half is valid
    size_t fill = 0;           // samples of the current block received
    bool previousBlockIsSilent = true, currentBlockIsSilent = true; // all-zero input so far
};
