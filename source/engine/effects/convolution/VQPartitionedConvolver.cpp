#include "engine/effects/convolution/VQPartitionedConvolver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// The convolution's inner loops are built twice so that processors with AVX2 and FMA get twice the
// width. Not under the sanitizers: the clone's resolver would run before their runtime is up.
#if defined(__x86_64__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define VQ_CLONED_FOR_AVX2 __attribute__ ((target_clones ("default", "arch=x86-64-v3")))
#else
#define VQ_CLONED_FOR_AVX2
#endif

namespace
{
// Bins summed together by the batch sum: one cache line of real parts and one of imaginary parts.
constexpr size_t chunkBins = 16;
// Partitions whose chunks, with the blocks they meet, fit the first-level cache together.
constexpr size_t partitionsPerGroup = 32;

// Batches cover up to 2048 samples in at most 32 blocks; blocks that long gain nothing from batching. The next batch's
// sum is computed in a few pieces: in one, a block would carry the whole of it; in many, each piece
// finds its data evicted from the cache again.
constexpr size_t batchSamples = 2048, batchPieces = 4;

// Blocks at least a batch long go in pairs instead: one pass over the older spectra serves both, which
// halves what is read from memory, where the time of these long sums goes.
bool pairsBlocks (size_t blockSize) noexcept
{
    return blockSize >= batchSamples;
}

size_t batchBlocksFor (size_t blockSize) noexcept
{
    if (pairsBlocks (blockSize))
        return 2;
    return blockSize >= chunkBins ? std::clamp (batchSamples / blockSize, (size_t) 1, (size_t) 32) : 1;
}

// acc += x * h for packed spectra of `bins` complex values (real parts, then imaginary parts). Bin 0
// holds two real values, DC and Nyquist, which multiply separately.
VQ_CLONED_FOR_AVX2 void multiplyAdd (float* __restrict acc, const float* __restrict x, const float* __restrict h,
                                     size_t bins) noexcept
{
    const auto dc = acc[0] + x[0] * h[0];
    const auto nyquist = acc[bins] + x[bins] * h[bins];
    float* __restrict accIm = acc + bins;
    const float* __restrict xIm = x + bins;
    const float* __restrict hIm = h + bins;
    for (size_t i = 0; i < bins; ++i)
    {
        acc[i] += x[i] * h[i];
        acc[i] -= xIm[i] * hIm[i];
        accIm[i] += x[i] * hIm[i];
        accIm[i] += xIm[i] * h[i];
    }
    acc[0] = dc;
    acc[bins] = nyquist;
}

// acc += x * h and next += x * hNext, reading x once for both.
VQ_CLONED_FOR_AVX2 void multiplyAddPair (float* __restrict acc, float* __restrict next, const float* __restrict x,
                                         const float* __restrict h, const float* __restrict hNext, size_t bins) noexcept
{
    const auto dc = acc[0] + x[0] * h[0], nextDc = next[0] + x[0] * hNext[0];
    const auto nyquist = acc[bins] + x[bins] * h[bins], nextNyquist = next[bins] + x[bins] * hNext[bins];
    float* __restrict accIm = acc + bins;
    float* __restrict nextIm = next + bins;
    const float* __restrict xIm = x + bins;
    const float* __restrict hIm = h + bins;
    const float* __restrict hNextIm = hNext + bins;
    for (size_t i = 0; i < bins; ++i)
    {
        acc[i] += x[i] * h[i] - xIm[i] * hIm[i];
        accIm[i] += x[i] * hIm[i] + xIm[i] * h[i];
        next[i] += x[i] * hNext[i] - xIm[i] * hNextIm[i];
        nextIm[i] += x[i] * hNextIm[i] + xIm[i] * hNext[i];
    }
    acc[0] = dc;
    acc[bins] = nyquist;
    next[0] = nextDc;
    next[bins] = nextNyquist;
}

// Eight lanes; without AVX the compiler splits each into two SSE registers. Spectra are only
// float-aligned as far as the language knows, and are read as lanes in place.
using Lanes = float __attribute__ ((vector_size (32), aligned (4), may_alias));

// out += sum over k in first .. last - 1 of x (slot) * h (k), for chunkBins bins from bin offset on,
// where slot starts at firstSlot and steps back through a ring of numSlots spectra, stride floats
// apart. The sums stay in registers. Bin 0 holds DC and Nyquist, two real values: lane 0 of the real
// parts' two sums holds exactly their separate products.
VQ_CLONED_FOR_AVX2 void sumChunk (float* __restrict out, const float* __restrict ring, size_t firstSlot,
                                  size_t numSlots, const float* __restrict impulse, size_t first, size_t last,
                                  size_t bins, size_t stride, size_t offset) noexcept
{
    static_assert (chunkBins == 16);
    auto* outRe = reinterpret_cast<Lanes*> (out + offset);
    auto* outIm = reinterpret_cast<Lanes*> (out + bins + offset);
    const auto nyquist = out[bins];
    // The products that add and those that subtract go to separate sums, so that no sum waits for
    // the one before it within a step.
    auto re0 = outRe[0], re1 = outRe[1], im0 = outIm[0], im1 = outIm[1];
    Lanes reNeg0{}, reNeg1{}, imCross0{}, imCross1{};
    const auto* h = impulse + first * stride + offset;
    auto slot = firstSlot;
    for (auto k = first; k < last;)
    {
        // The ring back to slot 0 in one run, then on from its end.
        const auto run = std::min (last - k, slot + 1);
        const auto* x = ring + slot * stride + offset;
        for (size_t r = 0; r < run; ++r, x -= stride, h += stride)
        {
            const auto* xRe = reinterpret_cast<const Lanes*> (x);
            const auto* xIm = reinterpret_cast<const Lanes*> (x + bins);
            const auto* hRe = reinterpret_cast<const Lanes*> (h);
            const auto* hIm = reinterpret_cast<const Lanes*> (h + bins);
            re0 += xRe[0] * hRe[0];
            re1 += xRe[1] * hRe[1];
            reNeg0 += xIm[0] * hIm[0];
            reNeg1 += xIm[1] * hIm[1];
            im0 += xRe[0] * hIm[0];
            im1 += xRe[1] * hIm[1];
            imCross0 += xIm[0] * hRe[0];
            imCross1 += xIm[1] * hRe[1];
        }
        k += run;
        slot = numSlots - 1;
    }
    outRe[0] = re0 - reNeg0;
    outRe[1] = re1 - reNeg1;
    outIm[0] = im0 + imCross0;
    outIm[1] = im1 + imCross1;
    if (offset == 0)
    {
        out[0] = re0[0];
        out[bins] = nyquist + reNeg0[0];
    }
}

bool isAllZero (const float* x, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
        if (! juce::exactlyEqual (x[i], 0.0f))
            return false;
    return true;
}
} // namespace

void VQPartitionedConvolver::FreeAligned::operator() (float* p) const noexcept
{
    std::free (p);
}

// Cache-line aligned, so that a chunk of a spectrum is whole lines.
VQPartitionedConvolver::AlignedFloats VQPartitionedConvolver::allocateAligned (size_t count)
{
    constexpr size_t line = 64;
    const auto bytes = (std::max (count, (size_t) 1) * sizeof (float) + line - 1) / line * line;
    AlignedFloats floats (static_cast<float*> (std::aligned_alloc (line, bytes)));
    if (floats == nullptr)
        throw std::bad_alloc();
    std::fill_n (floats.get(), count, 0.0f);
    return floats;
}

void VQPartitionedConvolver::init (size_t newBlockSize, const float* impulse, size_t impulseLength)
{
    jassert (newBlockSize > 0 && (newBlockSize & (newBlockSize - 1)) == 0); // a power of two, please
    blockSize = newBlockSize;
    spectrumFloats = 2 * blockSize;
    // A cache line between spectra: at a power-of-two stride the same bin of every spectrum would
    // fall into the same few cache sets and evict each other.
    spectrumStride = spectrumFloats + 16;
    numPartitions = (impulseLength + blockSize - 1) / blockSize;
    batchBlocks = batchBlocksFor (blockSize);
    fft.init (numPartitions > 0 ? 2 * blockSize : 0);

    impulseSpectra = allocateAligned (numPartitions * spectrumStride);
    history = allocateAligned (numPartitions * spectrumStride);
    isSilent.assign (numPartitions, 1);
    batch = allocateAligned (batchBlocks * spectrumFloats);
    nextBatch = allocateAligned (batchBlocks * spectrumFloats);
    earlier = allocateAligned (spectrumFloats);
    sum = allocateAligned (spectrumFloats);
    segment = allocateAligned (spectrumFloats);
    result = allocateAligned (spectrumFloats);

    // The inverse transform's 1/N is exact (a power of two) and left to it, so the impulse spectra are
    // the plain transforms.
    for (size_t p = 0; p < numPartitions; ++p)
    {
        std::fill_n (segment.get(), spectrumFloats, 0.0f);
        const auto offset = p * blockSize;
        std::copy_n (impulse + offset, std::min (blockSize, impulseLength - offset), segment.get());
        fft.fftPacked (segment.get(), impulseSpectra.get() + p * spectrumStride);
    }
    reset();
}

void VQPartitionedConvolver::reset() noexcept
{
    if (numPartitions == 0)
        return;
    std::fill_n (history.get(), numPartitions * spectrumStride, 0.0f);
    std::fill (isSilent.begin(), isSilent.end(), (unsigned char) 1);
    numSilentSlots = numPartitions;
    std::fill_n (segment.get(), spectrumFloats, 0.0f);
    previousBlockIsSilent = currentBlockIsSilent = true;
    std::fill_n (nextBatch.get(), batchBlocks * spectrumFloats, 0.0f);
    newest = batchNewest = 0;
    batchPosition = 0;
    fill = 0;
}

void VQPartitionedConvolver::delayBatches (size_t samples) noexcept
{
    // Everything before is silence, so the running batch has nothing older to add.
    if (numPartitions == 0)
        return;
    batchPosition = (batchBlocks - (samples / blockSize) % batchBlocks) % batchBlocks;
    batchIsZero = true;
}

size_t VQPartitionedConvolver::getTurnSamples() const noexcept
{
    // Half a batch puts one's batch start between the other's; a quarter of the piece spacing more
    // puts the pieces between each other's too.
    const auto blocksPerPiece = batchBlocks / std::min (batchBlocks, batchPieces);
    return (batchBlocks / 2 + blocksPerPiece / 4) * blockSize;
}

// Adds x (j0 - 1 - (k - g - lag - 1)) * h (k) into sums[g] for the batch's blocks g and the partitions
// k in first .. last - 1 with g + lag < k <= g + lag + window, where j0 - 1 is the block in ring slot
// `from`. Blocked so that a group of partitions and the blocks they meet stay in the first-level
// cache while every block of the batch passes over them.
void VQPartitionedConvolver::addToBatch (float* sums, size_t from, size_t lag, size_t window, size_t first,
                                         size_t last) const noexcept
{
    for (size_t offset = 0; offset < blockSize; offset += chunkBins)
        for (auto group = first; group < last; group += partitionsPerGroup)
            addGroupToBatch (sums, from, lag, window, group, std::min (last, group + partitionsPerGroup), offset);
}

void VQPartitionedConvolver::addGroupToBatch (float* sums, size_t from, size_t lag, size_t window, size_t first,
                                              size_t last, size_t offset) const noexcept
{
    for (size_t g = 0; g < batchBlocks; ++g)
    {
        const auto start = std::max (g + lag + 1, first);
        const auto end = std::min (last, g + lag + 1 + window);
        if (start >= end)
            continue;
        const auto back = start - g - lag - 1;
        const auto slot = from >= back ? from - back : from + numPartitions - back;
        sumChunk (sums + g * spectrumFloats, history.get(), slot, numPartitions, impulseSpectra.get(), start, end,
                  blockSize, spectrumStride, offset);
    }
}

// The part of the outputs of a batch of blocks j0 .. j0 + G - 1 that comes from the blocks before
// it: for block j0 + g, block j0 + g - k through partition k, for k > g. The blocks before j0 - G
// were summed bit by bit during the previous batch, so here only the last G blocks are added, and
// the next batch's share of the blocks so far is spread over the blocks of this one.
void VQPartitionedConvolver::startBatch() noexcept
{
    batchIsZero = numSilentSlots == numPartitions;
    std::swap (batch, nextBatch);
    std::fill_n (nextBatch.get(), batchBlocks * spectrumFloats, 0.0f);
    batchNewest = newest;
    if (batchIsZero)
        return; // and nothing older either: the next batch's share stays zero

    if (batchBlocks == 1)
    {
        // Whole spectra in turn: with long blocks each partition is a long stream the prefetcher follows.
        auto* out = batch.get();
        std::fill_n (out, spectrumFloats, 0.0f);
        auto slot = newest;
        for (size_t k = 1; k < numPartitions; ++k)
        {
            if (! isSilent[slot])
                multiplyAdd (out, historySlot (slot), impulsePartition (k), blockSize);
            slot = slot == 0 ? numPartitions - 1 : slot - 1;
        }
        return;
    }
    if (pairsBlocks (blockSize))
    {
        // Block 0 of the pair takes the block m before it through partition m + 1, block 1 through m + 2.
        auto* out = batch.get();
        auto* outNext = out + spectrumFloats;
        std::fill_n (out, 2 * spectrumFloats, 0.0f);
        auto slot = newest;
        for (size_t k = 1; k < numPartitions; ++k)
        {
            if (! isSilent[slot])
            {
                if (k + 1 < numPartitions)
                    multiplyAddPair (out, outNext, historySlot (slot), impulsePartition (k), impulsePartition (k + 1),
                                     blockSize);
                else
                    multiplyAdd (out, historySlot (slot), impulsePartition (k), blockSize);
            }
            slot = slot == 0 ? numPartitions - 1 : slot - 1;
        }
        return;
    }
    addToBatch (batch.get(), newest, 0, batchBlocks, 1, std::min (numPartitions, 2 * batchBlocks));
}

// A piece of the next batch's sum over the blocks before this batch: for the next batch's block g,
// partitions k > G + g. Cut into units of one chunk of bins over one group of partitions, the shape
// that stays in cache, with a piece every few blocks, never in a block that starts a batch.
void VQPartitionedConvolver::continueNextBatch() noexcept
{
    const auto first = batchBlocks + 1;
    const auto pieces = std::min (batchBlocks, batchPieces);
    const auto blocksPerPiece = batchBlocks / pieces;
    if (batchIsZero || batchBlocks == 1 || pairsBlocks (blockSize) || numPartitions <= first ||
        (batchPosition + blocksPerPiece / 2) % blocksPerPiece != 0)
        return;

    const auto chunks = blockSize / chunkBins;
    const auto units = chunks * ((numPartitions - first + partitionsPerGroup - 1) / partitionsPerGroup);
    const auto piece = batchPosition / blocksPerPiece;
    for (auto unit = units * piece / pieces; unit < units * (piece + 1) / pieces; ++unit)
    {
        const auto group = first + (unit / chunks) * partitionsPerGroup;
        addGroupToBatch (nextBatch.get(), batchNewest, batchBlocks, numPartitions, group,
                         std::min (numPartitions, group + partitionsPerGroup), (unit % chunks) * chunkBins);
    }
}

// The part of the current block's output that comes from the full blocks before it: the batch's sum
// over the blocks before the batch, plus the blocks of the batch so far.
void VQPartitionedConvolver::sumEarlierBlocks() noexcept
{
    if (batchPosition == 0)
        startBatch();
    continueNextBatch();

    auto* out = earlier.get();
    if (batchIsZero)
        std::fill_n (out, spectrumFloats, 0.0f);
    else
        std::copy_n (batch.get() + batchPosition * spectrumFloats, spectrumFloats, out);
    earlierIsZero = batchIsZero;

    // The blocks of the batch are few and read once per block, too briefly for the prefetcher to
    // notice: ask for all of them up front so their cache misses overlap.
    const auto direct = std::min (batchPosition, numPartitions - 1);
    for (size_t k = 1, slot = newest; k <= direct; ++k, slot = slot == 0 ? numPartitions - 1 : slot - 1)
        for (size_t i = 0; i < spectrumFloats; i += 16)
        {
            __builtin_prefetch (historySlot (slot) + i);
            __builtin_prefetch (impulsePartition (k) + i);
        }

    auto slot = newest;
    for (size_t k = 1; k <= direct; ++k)
    {
        if (! isSilent[slot])
        {
            multiplyAdd (out, historySlot (slot), impulsePartition (k), blockSize);
            earlierIsZero = false;
        }
        slot = slot == 0 ? numPartitions - 1 : slot - 1;
    }
    batchPosition = (batchPosition + 1) % batchBlocks;
}

void VQPartitionedConvolver::completeBlock() noexcept
{
    // The current block's spectrum is already in the ring slot after the newest.
    newest = (newest + 1) % numPartitions;
    const auto silent = previousBlockIsSilent && currentBlockIsSilent;
    if (silent)
        std::fill_n (historySlot (newest), spectrumFloats, 0.0f); // nothing was transformed into it
    numSilentSlots += (size_t) silent;
    numSilentSlots -= (size_t) isSilent[newest];
    isSilent[newest] = silent ? 1 : 0;

    std::copy_n (segment.get() + blockSize, blockSize, segment.get());
    std::fill_n (segment.get() + blockSize, blockSize, 0.0f);
    previousBlockIsSilent = currentBlockIsSilent;
    currentBlockIsSilent = true;
    fill = 0;
}

void VQPartitionedConvolver::process (const float* input, float* output, size_t numSamples) noexcept
{
    if (numPartitions == 0)
    {
        std::fill_n (output, numSamples, 0.0f);
        return;
    }

    for (size_t done = 0; done < numSamples;)
    {
        const auto count = std::min (numSamples - done, blockSize - fill);
        auto* incoming = segment.get() + blockSize + fill;
        std::copy_n (input + done, count, incoming);
        currentBlockIsSilent = currentBlockIsSilent && isAllZero (incoming, count);

        if (fill == 0)
            sumEarlierBlocks();

        // A silent segment has an all-zero spectrum: nothing to transform or multiply.
        if (! (previousBlockIsSilent && currentBlockIsSilent))
        {
            auto* current = historySlot ((newest + 1) % numPartitions);
            fft.fftPacked (segment.get(), current);
            std::copy_n (earlier.get(), spectrumFloats, sum.get());
            multiplyAdd (sum.get(), current, impulsePartition (0), blockSize);
            fft.ifftPacked (result.get(), sum.get());
            std::copy_n (result.get() + blockSize + fill, count, output + done);
        }
        else if (! earlierIsZero)
        {
            fft.ifftPacked (result.get(), earlier.get());
            std::copy_n (result.get() + blockSize + fill, count, output + done);
        }
        else
        {
            std::fill_n (output + done, count, 0.0f);
        }

        fill += count;
        done += count;
        if (fill == blockSize)
            completeBlock();
    }
}
