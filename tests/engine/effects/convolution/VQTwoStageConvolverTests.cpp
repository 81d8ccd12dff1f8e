#include <gtest/gtest.h>

#include "engine/effects/convolution/MultiThreadedFFTConvolver.h"
#include "engine/effects/convolution/VQPartitionedConvolver.h"
#include "engine/effects/convolution/VQTwoStageConvolver.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestConvolution.h"

#include <algorithm>
#include <vector>

namespace
{
// Feeds the input in calls of random lengths (1 .. maxCall), as hosts and split blocks do.
template <typename Convolver>
std::vector<float> convolveInRandomCalls (Convolver& convolver, const std::vector<float>& input, int maxCall,
                                          juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> output (input.size());
    for (size_t done = 0; done < input.size();)
    {
        const auto n = std::min ((size_t) (1 + random.nextInt (maxCall)), input.size() - done);
        convolver.process (input.data() + done, output.data() + done, n);
        done += n;
    }
    return output;
}
} // namespace

TEST (VQPartitionedConvolver, matchesDirectConvolutionForAnyCallLength)
{
    // From single-sample blocks to blocks whose older partitions are summed in batches.
    const auto h = VQTestConvolution::decayingNoise (1000, 0.9f, 3); // not a multiple of the block
    const auto x = VQTestConvolution::noise (5000, 1.0f, 4);
    for (const size_t blockSize : { 1u, 4u, 16u, 128u })
    {
        SCOPED_TRACE (blockSize);
        VQPartitionedConvolver convolver;
        convolver.init (blockSize, h.data(), h.size());
        const auto y = convolveInRandomCalls (convolver, x, 300, 5);
        EXPECT_LT (VQTestConvolution::worstErrorDecibels (y, x, h, 1.0), -80.0);
    }
}

TEST (VQPartitionedConvolver, silentStretchesOfInputKeepTheReverbGoingAndEndInExactSilence)
{
    // Bursts between silences longer and shorter than the impulse, so that the delay line empties
    // completely, partly and not at all. Short blocks sum older blocks in batches, long ones in pairs.
    const auto h = VQTestConvolution::decayingNoise (3000, 0.9f, 41);
    auto x = VQTestConvolution::noise (20000, 1.0f, 42);
    for (const auto& [from, to] :
         { std::pair{ 500, 700 }, std::pair{ 900, 5000 }, std::pair{ 5001, 5100 }, std::pair{ 9000, 20000 } })
        std::fill (x.begin() + from, x.begin() + to, 0.0f);
    for (const size_t blockSize : { 64u, 128u, 2048u })
    {
        SCOPED_TRACE (blockSize);
        VQPartitionedConvolver convolver;
        convolver.init (blockSize, h.data(), h.size());
        const auto y = convolveInRandomCalls (convolver, x, 200, (juce::int64) blockSize);
        EXPECT_LT (VQTestConvolution::worstErrorDecibels (y, x, h, 1.0), -80.0);
        EXPECT_NE (y[9000 + 2000], 0.0f);
        // Once the silence outlasts the impulse by a block or two, the output is exactly zero.
        EXPECT_TRUE (std::all_of (y.begin() + 17000, y.end(), [] (float v) { return juce::exactlyEqual (v, 0.0f); }));
    }
}

TEST (VQPartitionedConvolver, longBlocksSummedInPairsMatchDirectConvolution)
{
    // Long blocks are summed two at a time; an odd or even number of older partitions, and silent
    // stretches that the pairs skip.
    auto x = VQTestConvolution::noise (30000, 1.0f, 51);
    for (const auto& [from, to] : { std::pair{ 3000, 9000 }, std::pair{ 12000, 12500 }, std::pair{ 20000, 30000 } })
        std::fill (x.begin() + from, x.begin() + to, 0.0f);
    for (const auto& [blockSize, impulseLength] :
         { std::pair{ 2048u, 9000u }, std::pair{ 2048u, 7000u }, std::pair{ 4096u, 9000u } })
    {
        SCOPED_TRACE (juce::String (blockSize) + " " + juce::String (impulseLength));
        const auto h = VQTestConvolution::decayingNoise ((int) impulseLength, 0.9f, (int) impulseLength);
        VQPartitionedConvolver convolver;
        convolver.init (blockSize, h.data(), h.size());
        const auto y = convolveInRandomCalls (convolver, x, 3000, (juce::int64) blockSize);
        EXPECT_LT (VQTestConvolution::worstErrorDecibels (y, x, h, 1.0), -80.0);
    }
}

TEST (VQTwoStageConvolver, headAndTailTogetherMatchDirectConvolution)
{
    // Tail blocks of 512 and an impulse that reaches far past the first two of them, convolved with
    // the tail on its own thread and in place. The tail's result is due a part of a tail block after
    // the hand-over, or a whole one when head and tail blocks are equal.
    const auto h = VQTestConvolution::decayingNoise (5000, 0.9f, 11);
    const auto x = VQTestConvolution::noise (12000, 1.0f, 12);
    // Blocks delayed (as if silence came first) by less than a tail block, or by more.
    struct Case
    {
        size_t headSize, tailDelay;
        int seed;
    };
    for (const auto& c :
         { Case{ 64, 0, 1 }, Case{ 64, 256, 2 }, Case{ 64, 1000, 3 }, Case{ 256, 100, 4 }, Case{ 512, 256, 5 } })
    {
        SCOPED_TRACE (juce::String (c.headSize) + " " + juce::String (c.tailDelay));
        MultiThreadedFFTConvolver convolver;
        convolver.init (c.headSize, 512, h.data(), h.size());
        convolver.delayBlocks (c.tailDelay);
        auto y = x;
        juce::Random random (c.seed);
        for (size_t done = 0; done < y.size();)
        {
            const auto n = std::min ((size_t) (1 + random.nextInt (700)), y.size() - done);
            convolver.process (y.data() + done, y.data() + done, n);
            done += n;
        }
        EXPECT_LT (VQTestConvolution::worstErrorDecibels (y, x, h, 1.0), -80.0);
    }
}

TEST (VQTwoStageConvolver, aTailShorterThanTheHeadSwapsTheStages)
{
    const auto h = VQTestConvolution::decayingNoise (3000, 0.9f, 21);
    const auto x = VQTestConvolution::noise (8000, 1.0f, 22);
    VQTwoStageConvolver convolver; // tail step on the calling thread
    convolver.init (1024, 256, h.data(), h.size());
    EXPECT_EQ (convolver.getHeadBlockSize(), 256u);
    EXPECT_EQ (convolver.getTailBlockSize(), 1024u);
    const auto y = convolveInRandomCalls (convolver, x, 2000, 23);
    EXPECT_LT (VQTestConvolution::worstErrorDecibels (y, x, h, 1.0), -80.0);
}

TEST (VQTwoStageConvolver, processingAllocatesNothingOnTheCallingThread)
{
    const auto h = VQTestConvolution::decayingNoise (20000, 0.9f, 31);
    const auto x = VQTestConvolution::noise (64 * 600, 1.0f, 32);
    MultiThreadedFFTConvolver convolver;
    convolver.init (64, 4096, h.data(), h.size());
    std::vector<float> y (x.size());

    const VQAllocationCounter counter;
    for (size_t done = 0; done < x.size(); done += 64)
        convolver.process (x.data() + done, y.data() + done, 64);
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
}
