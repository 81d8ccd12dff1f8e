#include "engine/effects/convolution/VQPartitionedConvolver.h"

#include <algorithm>
#include <cstring>

// The convolution's inner loop is built twice so that processors with AVX2 get twice the width. Not
// under the sanitizers: the clone's resolver would run before their runtime is up.
#if defined(__x86_64__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define VQ_CLONED_FOR_AVX2 __attribute__ ((target_clones ("default", "arch=x86-64-v3")))
#else
#define VQ_CLONED_FOR_AVX2
#endif

namespace
{
VQ_CLONED_FOR_AVX2 void multiplyAdd (float* __restrict accRe, float* __restrict accIm, const float* __restrict aRe,
                                     const float* __restrict aIm, const float* __restrict bRe,
                                     const float* __restrict bIm, size_t n) noexcept
{
    for (size_t i = 0; i < n; ++i)
    {
        accRe[i] += aRe[i] * bRe[i] - aIm[i] * bIm[i];
        accIm[i] += aRe[i] * bIm[i] + aIm[i] * bRe[i];
    }
}
} // namespace

void VQPartitionedConvolver::init (size_t newBlockSize, const float* impulse, size_t impulseLength)
{
    jassert (newBlockSize > 0 && (newBlockSize & (newBlockSize - 1)) == 0); // a power of two, please
    blockSize = newBlockSize;
    numBins = blockSize + 1;
    numPartitions = (impulseLength + blockSize - 1) / blockSize;
    fft.init (numPartitions > 0 ? 2 * blockSize : 0);

    const auto spectra = numPartitions * numBins;
    impulseRe.assign (spectra, 0.0f);
    impulseIm.assign (spectra, 0.0f);
    historyRe.assign (spectra, 0.0f);
    historyIm.assign (spectra, 0.0f);
    for (auto* v : { &earlierRe, &earlierIm, &currentRe, &currentIm, &sumRe, &sumIm })
        v->assign (numBins, 0.0f);
    segment.assign (2 * blockSize, 0.0f);
    result.assign (2 * blockSize, 0.0f);

    std::vector<float> padded (2 * blockSize);
    for (size_t p = 0; p < numPartitions; ++p)
    {
        std::fill (padded.begin(), padded.end(), 0.0f);
        const auto offset = p * blockSize;
        std::copy_n (impulse + offset, std::min (blockSize, impulseLength - offset), padded.begin());
        fft.fft (padded.data(), impulseRe.data() + p * numBins, impulseIm.data() + p * numBins);
    }
    reset();
}

void VQPartitionedConvolver::reset() noexcept
{
    std::fill (historyRe.begin(), historyRe.end(), 0.0f);
    std::fill (historyIm.begin(), historyIm.end(), 0.0f);
    std::fill (segment.begin(), segment.end(), 0.0f);
    historyNewest = 0;
    fill = 0;
}

// The part of the current block's output that comes from the full blocks before it: block j - k
// through partition k, for k >= 1.
void VQPartitionedConvolver::sumEarlierBlocks() noexcept
{
    std::fill (earlierRe.begin(), earlierRe.end(), 0.0f);
    std::fill (earlierIm.begin(), earlierIm.end(), 0.0f);
    auto slot = historyNewest;
    for (size_t k = 1; k < numPartitions; ++k)
    {
        multiplyAdd (earlierRe.data(), earlierIm.data(), historyRe.data() + slot * numBins,
                     historyIm.data() + slot * numBins, impulseRe.data() + k * numBins, impulseIm.data() + k * numBins,
                     numBins);
        slot = slot == 0 ? numPartitions - 1 : slot - 1;
    }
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
        std::copy_n (input + done, count, segment.begin() + (ptrdiff_t) (blockSize + fill));

        if (fill == 0)
            sumEarlierBlocks();

        fft.fft (segment.data(), currentRe.data(), currentIm.data());
        std::copy (earlierRe.begin(), earlierRe.end(), sumRe.begin());
        std::copy (earlierIm.begin(), earlierIm.end(), sumIm.begin());
        multiplyAdd (sumRe.data(), sumIm.data(), currentRe.data(), currentIm.data(), impulseRe.data(), impulseIm.data(),
                     numBins);
        fft.ifft (result.data(), sumRe.data(), sumIm.data());
        std::copy_n (result.begin() + (ptrdiff_t) (blockSize + fill), count, output + done);

        fill += count;
        done += count;
        if (fill == blockSize)
        {
            // The block is complete: its spectrum joins the history and it becomes the previous block.
            historyNewest = (historyNewest + 1) % numPartitions;
            std::copy (currentRe.begin(), currentRe.end(), historyRe.begin() + (ptrdiff_t) (historyNewest * numBins));
            std::copy (currentIm.begin(), currentIm.end(), historyIm.begin() + (ptrdiff_t) (historyNewest * numBins));
            std::copy (segment.begin() + (ptrdiff_t) blockSize, segment.end(), segment.begin());
            std::fill (segment.begin() + (ptrdiff_t) blockSize, segment.end(), 0.0f);
            fill = 0;
        }
    }
}
