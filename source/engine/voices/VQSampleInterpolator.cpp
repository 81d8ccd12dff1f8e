#include "engine/voices/VQSampleInterpolator.h"

#include "foundation/VQEqualPower.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

VQLoopGeometry VQLoopGeometry::make (juce::int64 lastFrame, bool loopEnabled, juce::int64 loopStart,
                                     juce::int64 loopEnd, juce::int64 crossfadeFrames, bool linearFade) noexcept
{
    VQLoopGeometry g;
    g.lastFrame = lastFrame;
    g.linearFade = linearFade;
    g.loopEnd = juce::jmin (lastFrame, loopEnd);
    g.loopStart = juce::jmax ((juce::int64) 0, juce::jmin (lastFrame, loopStart, loopEnd));
    g.looping = loopEnabled && g.loopEnd >= 0 && lastFrame >= 0;
    if (! g.looping)
        return g;

    // The last frames of the loop blend into the frames just before the loop start, so the jump
    // back lands on the material that follows what was just heard.
    const auto headEnd = juce::jmin (lastFrame, loopStart, loopEnd);
    const auto length = juce::jmin (headEnd, crossfadeFrames);
    if (length > 0)
    {
        g.fadeSource = juce::jmax ((juce::int64) 0, headEnd - length);
        g.fadeLength = headEnd - g.fadeSource;
        g.fadeStart = g.loopEnd + 1 - g.fadeLength;
    }
    return g;
}

namespace
{
// floor() for the read positions; a call into the maths library per sample was a tenth of the
// whole render.
inline juce::int64 floorFrame (double position) noexcept
{
    const auto truncated = (juce::int64) position;
    return (double) truncated > position ? truncated - 1 : truncated;
}

inline float plainFrame (const float* channel, juce::int64 numFrames, juce::int64 k) noexcept
{
    return (k >= 0 && k < numFrames) ? channel[k] : 0.0f;
}

// A frame as the loop plays it: inside the fade it is a blend of itself and its pre-loop partner.
inline float loopFrame (const float* channel, juce::int64 numFrames, const VQLoopGeometry& g, juce::int64 k) noexcept
{
    const auto intoFade = k - g.fadeStart;
    if (intoFade < 0 || intoFade >= g.fadeLength)
        return plainFrame (channel, numFrames, k);

    const auto tail = plainFrame (channel, numFrames, k);
    const auto head = plainFrame (channel, numFrames, g.fadeSource + intoFade);
    const auto x = (float) intoFade / (float) g.fadeLength;
    if (g.linearFade)
        return (1.0f - x) * tail + x * head;
    return VQEqualPower::getEqualPowerGain (x, true) * tail + VQEqualPower::getEqualPowerGain (x, false) * head;
}

// Sample i of the output from frames `frame` and `partner`, read through readFrame (channel, k) and
// interpolated at the position's fraction; with both gains 0 nothing is read.
template <typename ReadFrame>
inline void writeSample (const ReadFrame& readFrame, juce::int64 frame, juce::int64 partner, double position,
                         float leftGain, float rightGain, float& left, float& right) noexcept
{
    if (juce::exactlyEqual (leftGain, 0.0f) && juce::exactlyEqual (rightGain, 0.0f))
    {
        left = right = 0.0f;
        return;
    }
    const auto fraction = (float) (position - (double) frame);
    const auto l0 = readFrame (0, frame), l1 = readFrame (0, partner);
    const auto r0 = readFrame (1, frame), r1 = readFrame (1, partner);
    left = (l0 + fraction * (l1 - l0)) * leftGain;
    right = (r0 + fraction * (r1 - r0)) * rightGain;
}

// The zone ended after sample i: the rest of the output is silence.
inline int endAfter (int i, float* left, float* right, int numSamples) noexcept
{
    juce::FloatVectorOperations::clear (left + i + 1, numSamples - i - 1);
    juce::FloatVectorOperations::clear (right + i + 1, numSamples - i - 1);
    return i + 1;
}
} // namespace

int VQSampleInterpolator::renderFromMemory (const VQSampleFrames& source, const VQLoopGeometry& g, double& position,
                                            const float* increments, const float* leftGains, const float* rightGains,
                                            float* outLeft, float* outRight, int numSamples) noexcept
{
    const auto loopLength = (double) (g.loopEnd - g.loopStart + 1);
    const bool fades = g.looping && g.fadeLength > 0;
    const float* channels[]{ source.left, source.right };
    const auto plain = [&] (int ch, juce::int64 k) { return plainFrame (channels[ch], source.numFrames, k); };
    const auto faded = [&] (int ch, juce::int64 k) { return loopFrame (channels[ch], source.numFrames, g, k); };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto c = position;
        const auto frame = floorFrame (c);
        auto next = c + (double) increments[i];
        auto partner = frame + 1;
        bool ends = false;

        if (g.looping)
        {
            // Wrapping keeps the overshoot, so the loop's period is its length at any pitch.
            if (floorFrame (next) > g.loopEnd)
                next = (double) g.loopStart + std::fmod (next - (double) (g.loopEnd + 1), loopLength);
            if (frame >= g.loopEnd)
                partner = g.loopStart;
        }
        else if (floorFrame (next) > g.lastFrame)
        {
            partner = frame;
            ends = true;
        }

        if (fades)
            writeSample (faded, frame, partner, c, leftGains[i], rightGains[i], outLeft[i], outRight[i]);
        else
            writeSample (plain, frame, partner, c, leftGains[i], rightGains[i], outLeft[i], outRight[i]);

        position = next;
        if (ends)
            return endAfter (i, outLeft, outRight, numSamples);
    }
    return numSamples;
}

int VQSampleInterpolator::renderFromWindow (const VQSampleFrames& window, juce::int64 windowStart, juce::int64 endFrame,
                                            double& position, const float* increments, const float* leftGains,
                                            const float* rightGains, float* outLeft, float* outRight,
                                            int numSamples) noexcept
{
    const float* channels[]{ window.left, window.right };
    const auto read = [&] (int ch, juce::int64 k)
    { return plainFrame (channels[ch], window.numFrames, k - windowStart); };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto c = position;
        const auto frame = floorFrame (c);
        const auto next = c + (double) increments[i];
        const bool ends = endFrame >= 0 && floorFrame (next) > endFrame;

        writeSample (read, frame, ends ? frame : frame + 1, c, leftGains[i], rightGains[i], outLeft[i], outRight[i]);

        position = next;
        if (ends)
            return endAfter (i, outLeft, outRight, numSamples);
    }
    return numSamples;
}

juce::int64 VQSampleInterpolator::framesSpanned (double position, const float* increments, int numSamples) noexcept
{
    // The same sums the renderers form, so a window sized by this can never fall short.
    auto p = position;
    for (int i = 0; i < numSamples - 1; ++i)
        p += (double) increments[i];
    return floorFrame (p) - floorFrame (position) + 2;
}
