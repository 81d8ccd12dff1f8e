#include "engine/effects/convolution/VQTwoStageConvolver.h"

#include <algorithm>

void VQTwoStageConvolver::init (size_t headBlockSize, size_t tailBlockSize, const float* impulse, size_t impulseLength)
{
    jassert (headBlockSize > 0 && tailBlockSize > 0); // zero-sized stages cannot convolve anything
    headSize = std::min (headBlockSize, tailBlockSize);
    tailSize = std::max (headBlockSize, tailBlockSize);

    // A quarter tail block is ample time for a tail step, and every sample of impulse the tail takes
    // over saves the audio thread a head partition.
    handOver = std::max (headSize, tailSize / 4);
    const auto tailStart = tailSize + handOver;
    head.init (headSize, impulse, std::min (impulseLength, tailStart));

    hasTail = impulseLength > tailStart;
    tail.init (tailSize, hasTail ? impulse + tailStart : nullptr, hasTail ? impulseLength - tailStart : 0);

    const auto tailBuffer = hasTail ? tailSize : 0;
    tailInput.assign (tailBuffer, 0.0f);
    tailReady.assign (tailBuffer, 0.0f);
    backgroundInput.assign (tailBuffer, 0.0f);
    backgroundOutput.assign (tailBuffer, 0.0f);
    tailFill = 0;
}

void VQTwoStageConvolver::delayBlocks (size_t samples) noexcept
{
    head.delayBatches (samples);
    // The tail's input so far and its output are all zero, which is what the silence would have made.
    if (hasTail)
        tailFill = (tailSize - samples % tailSize) % tailSize;
}

void VQTwoStageConvolver::process (const float* input, float* output, size_t numSamples) noexcept
{
    if (! hasTail)
    {
        head.process (input, output, numSamples);
        return;
    }

    for (size_t done = 0; done < numSamples;)
    {
        const auto boundary = tailFill < handOver ? handOver : tailSize;
        const auto count = std::min (numSamples - done, boundary - tailFill);
        std::copy_n (input + done, count, tailInput.begin() + (ptrdiff_t) tailFill);
        head.process (input + done, output + done, count);
        // The tail's output block starts handOver samples into a tail block and runs into the next.
        const auto* ready =
            tailReady.data() + (tailFill >= handOver ? tailFill - handOver : tailFill + tailSize - handOver);
        for (size_t i = 0; i < count; ++i)
            output[done + i] += ready[i];

        tailFill += count;
        done += count;
        if (tailFill == handOver)
        {
            waitForBackgroundProcessing();
            std::copy (backgroundOutput.begin(), backgroundOutput.end(), tailReady.begin());
        }
        if (tailFill == tailSize)
        {
            std::copy (tailInput.begin(), tailInput.end(), backgroundInput.begin());
            tailFill = 0;
            startBackgroundProcessing();
        }
    }
}

void VQTwoStageConvolver::doBackgroundProcessing() noexcept
{
    tail.process (backgroundInput.data(), backgroundOutput.data(), tailSize);
}
