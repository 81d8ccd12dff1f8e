#include "engine/effects/convolution/VQTwoStageConvolver.h"

#include <algorithm>

void VQTwoStageConvolver::init (size_t headBlockSize, size_t tailBlockSize, const float* impulse, size_t impulseLength)
{
    jassert (headBlockSize > 0 && tailBlockSize > 0); // zero-sized stages cannot convolve anything
    headSize = std::min (headBlockSize, tailBlockSize);
    tailSize = std::max (headBlockSize, tailBlockSize);

    const auto headLength = std::min (impulseLength, 2 * tailSize);
    head.init (headSize, impulse, headLength);

    hasTail = impulseLength > 2 * tailSize;
    tail.init (tailSize, hasTail ? impulse + 2 * tailSize : nullptr, hasTail ? impulseLength - 2 * tailSize : 0);

    const auto tailBuffer = hasTail ? tailSize : 0;
    tailInput.assign (tailBuffer, 0.0f);
    tailReady.assign (tailBuffer, 0.0f);
    backgroundInput.assign (tailBuffer, 0.0f);
    backgroundOutput.assign (tailBuffer, 0.0f);
    tailFill = 0;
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
        const auto count = std::min (numSamples - done, tailSize - tailFill);
        std::copy_n (input + done, count, tailInput.begin() + (ptrdiff_t) tailFill);
        head.process (input + done, output + done, count);
        for (size_t i = 0; i < count; ++i)
            output[done + i] += tailReady[tailFill + i];

        tailFill += count;
        done += count;
        if (tailFill == tailSize)
        {
            waitForBackgroundProcessing();
            std::copy (backgroundOutput.begin(), backgroundOutput.end(), tailReady.begin());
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
