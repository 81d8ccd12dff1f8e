/*
 * Reads stereo sample frames at a fractional position and writes them, linearly interpolated and
 * scaled by per-sample gains. Loop settings are first resolved into a geometry, which the memory
 * renderer uses to wrap and crossfade. The window renderer plays straight through a section of the
 * sample and knows no loop. Both advance the caller's position, so successive blocks continue
 * where the last one stopped, and both return how many samples were produced before the sound
 * ended.
 */
#include "engine/VQSampleInterpolator.h"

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
    // A start beyond the end is pulled down to it: start 500 with end 300 gives a loop of the
    // single frame 300.
    g.loopStart = juce::jmax ((juce::int64) 0, juce::jmin (lastFrame, loopStart, loopEnd));
    g.looping = loopEnabled && g.loopEnd >= 0 && lastFrame >= 0;
    if (! g.looping)
        return g;

    // The last frames of the loop blend into the frames just before the loop start, so the jump
    // back lands on the material that follows what was just heard.
    const auto headEnd = juce::jmin (lastFrame, loopStart, loopEnd);
    // The fade can be no longer than the material before the loop. With start 100, end 499 and a
    // crossfade of 50, the source begins at 50 and the fade at 450, so frame 499 is paired with
    // frame 99 and the jump to 100 continues the head. A crossfade of 300 would be cut to 100, and
    // a loop starting at 0 gets no fade.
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
inline float plainFrame (const float* channel, juce::int64 numFrames, juce::int64 k) noexcept
{
    // Positions outside the buffer read as silence, so the renderers need no bounds checks of
    // their own.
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
    // Runs from 0 up to just below 1; the frame that would reach 1 is the loop start itself.
    const auto x = (float) intoFade / (float) g.fadeLength;
    if (g.linearFade)
        return (1.0f - x) * tail + x * head;
    return VQEqualPower::getEqualPowerGain (x, true) * tail + VQEqualPower::getEqualPowerGain (x, false) * head;
}
} // namespace

int VQSampleInterpolator::renderFromMemory (const VQSampleFrames& source, const VQLoopGeometry& g, double& position,
                                            const float* increments, const float* leftGains,
                                            const float* rightGains, float* outLeft, float* outRight,
                                            int numSamples) noexcept
{
    // Both loop ends are played, hence the extra one.
    const auto loopLength = (double) (g.loopEnd - g.loopStart + 1);
    const bool fades = g.looping && g.fadeLength > 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto c = position;
        const auto frame = (juce::int64) std::floor (c);
        auto next = c + (double) increments[i];
        auto partner = frame + 1;
        bool ends = false;

        if (g.looping)
        {
            // Wrapping keeps the overshoot, so the loop's period is its length at any pitch.
            if ((juce::int64) std::floor (next) > g.loopEnd)
                next = (double) g.loopStart + std::fmod (next - (double) (g.loopEnd + 1), loopLength);
            // The last loop frame interpolates towards the loop start, not the frame after the
            // loop. In a loop from 100 to 199, position 199.5 mixes frames 199 and 100.
            if (frame >= g.loopEnd)
                partner = g.loopStart;
        }
        else if ((juce::int64) std::floor (next) > g.lastFrame)
        {
            // The step leaves the sample, so this is the last sample produced; it holds its frame
            // instead of interpolating towards one past the end.
            partner = frame;
            ends = true;
        }

        const auto gl = leftGains[i];
        const auto gr = rightGains[i];
        // Silent samples skip the reads, but the position below still advances, so the sound is in
        // the right place when the gain returns.
        if (juce::exactlyEqual (gl, 0.0f) && juce::exactlyEqual (gr, 0.0f))
        {
            outLeft[i] = 0.0f;
            outRight[i] = 0.0f;
        }
        else
        {
            const auto fraction = (float) (c - (double) frame);
            float l0, l1, r0, r1;
            if (fades)
            {
                l0 = loopFrame (source.left, source.numFrames, g, frame);
                l1 = loopFrame (source.left, source.numFrames, g, partner);
                r0 = loopFrame (source.right, source.numFrames, g, frame);
                r1 = loopFrame (source.right, source.numFrames, g, partner);
            }
            else
            {
                l0 = plainFrame (source.left, source.numFrames, frame);
                l1 = plainFrame (source.left, source.numFrames, partner);
                r0 = plainFrame (source.right, source.numFrames, frame);
                r1 = plainFrame (source.right, source.numFrames, partner);
            }
            outLeft[i] = (l0 + fraction * (l1 - l0)) * gl;
            outRight[i] = (r0 + fraction * (r1 - r0)) * gr;
        }

        position = next;
        if (ends)
        {
            // The rest of the block is cleared, so the caller may use all of it whatever the
            // returned count.
            juce::FloatVectorOperations::clear (outLeft + i + 1, numSamples - i - 1);
            juce::FloatVectorOperations::clear (outRight + i + 1, numSamples - i - 1);
            return i + 1;
        }
    }
    return numSamples;
}

int VQSampleInterpolator::renderFromWindow (const VQSampleFrames& window, juce::int64 windowStart,
                                            juce::int64 endFrame, double& position, const float* increments,
                                            const float* leftGains, const float* rightGains, float* outLeft,
                                            float* outRight, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto c = position;
        const auto frame = (juce::int64) std::floor (c);
        const auto next = c + (double) increments[i];
        auto partner = frame + 1;
        // A negative endFrame means no end is known, and rendering then fills the whole block.
        const bool ends = endFrame >= 0 && (juce::int64) std::floor (next) > endFrame;
        if (ends)
            partner = frame;

        const auto gl = leftGains[i];
        const auto gr = rightGains[i];
        if (juce::exactlyEqual (gl, 0.0f) && juce::exactlyEqual (gr, 0.0f))
        {
            outLeft[i] = 0.0f;
            outRight[i] = 0.0f;
        }
        else
        {
            // Positions count from the start of the sample, the window's frames from windowStart:
            // with a window starting at 1000, position 1010.5 reads entries 10 and 11.
            const auto k0 = frame - windowStart;
            const auto k1 = partner - windowStart;
            const auto fraction = (float) (c - (double) frame);
            const auto l0 = plainFrame (window.left, window.numFrames, k0);
            const auto l1 = plainFrame (window.left, window.numFrames, k1);
            const auto r0 = plainFrame (window.right, window.numFrames, k0);
            const auto r1 = plainFrame (window.right, window.numFrames, k1);
            outLeft[i] = (l0 + fraction * (l1 - l0)) * gl;
            outRight[i] = (r0 + fraction * (r1 - r0)) * gr;
        }

        position = next;
        if (ends)
        {
            juce::FloatVectorOperations::clear (outLeft + i + 1, numSamples - i - 1);
            juce::FloatVectorOperations::clear (outRight + i + 1, numSamples - i - 1);
            return i + 1;
        }
    }
    return numSamples;
}

juce::int64 VQSampleInterpolator::framesSpanned (double position, const float* increments, int numSamples) noexcept
{
    // The same sums the renderers form, so a window sized by this can never fall short.
    auto p = position;
    // The last increment is left out because it only moves the position for the next block.
    for (int i = 0; i < numSamples - 1; ++i)
        p += (double) increments[i];
    // One of the two counts the first frame, the other the interpolation partner of the last. From
    // 10.75, three samples with increment 1 end at 12.75 and need frames 10 to 13: 12 - 10 + 2 =
    // 4.
    return (juce::int64) std::floor (p) - (juce::int64) std::floor (position) + 2;
}
