#include <gtest/gtest.h>

#include "engine/voices/VQSampleInterpolator.h"

#include <cmath>
#include <vector>

namespace
{
// A source whose frame k holds k on the left and -k on the right, so every output names the
// frames it was interpolated from.
struct RampSource
{
    explicit RampSource (int frames)
        : left ((size_t) frames)
        , right ((size_t) frames)
    {
        for (int k = 0; k < frames; ++k)
        {
            left[(size_t) k] = (float) k;
            right[(size_t) k] = (float) -k;
        }
    }
    VQSampleFrames frames() const { return { left.data(), right.data(), (juce::int64) left.size() }; }
    std::vector<float> left, right;
};

struct Rendered
{
    std::vector<float> left, right;
    int written = 0;
    double position = 0;
};

Rendered renderMemory (const VQSampleFrames& source, const VQLoopGeometry& geometry, double start, float increment,
                       int n)
{
    Rendered r;
    r.left.resize ((size_t) n);
    r.right.resize ((size_t) n);
    const std::vector<float> increments ((size_t) n, increment), gains ((size_t) n, 1.0f);
    r.position = start;
    r.written = VQSampleInterpolator::renderFromMemory (source, geometry, r.position, increments.data(), gains.data(),
                                                        gains.data(), r.left.data(), r.right.data(), n);
    return r;
}
} // namespace

TEST (VQSampleInterpolator, plainPlaybackInterpolatesAndStopsAfterTheEndLimit)
{
    const RampSource source (100);
    const auto geometry = VQLoopGeometry::make (/*lastFrame*/ 49, false, 0, 0, 0, false);

    const auto unity = renderMemory (source.frames(), geometry, 10.0, 1.0f, 64);
    EXPECT_EQ (unity.written, 40) << "frames 10..49 play, the sample after 49 is not";
    EXPECT_FLOAT_EQ (unity.left[0], 10.0f);
    EXPECT_FLOAT_EQ (unity.right[39], -49.0f);
    EXPECT_FLOAT_EQ (unity.left[40], 0.0f);
    EXPECT_FLOAT_EQ (unity.left[63], 0.0f);

    const auto octaveUp = renderMemory (source.frames(), geometry, 0.0, 2.0f, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (octaveUp.left[(size_t) i], 2.0f * (float) i);

    const auto between = renderMemory (source.frames(), geometry, 3.25, 0.5f, 3);
    EXPECT_FLOAT_EQ (between.left[0], 3.25f);
    EXPECT_FLOAT_EQ (between.left[1], 3.75f);
    EXPECT_FLOAT_EQ (between.left[2], 4.25f);
}

TEST (VQSampleInterpolator, endLimitBeyondTheFramesReadsSilenceNotPastTheBuffer)
{
    const RampSource source (20);
    const auto geometry = VQLoopGeometry::make (1000, false, 0, 0, 0, false);
    const auto r = renderMemory (source.frames(), geometry, 15.0, 1.0f, 10);
    EXPECT_EQ (r.written, 10);
    EXPECT_FLOAT_EQ (r.left[4], 19.0f);
    EXPECT_FLOAT_EQ (r.left[5], 0.0f);
}

TEST (VQSampleInterpolator, loopRepeatsWithTheLoopLengthAtAnyPitch)
{
    const RampSource source (300);
    const int loopStart = 100, loopEnd = 199, loopLength = loopEnd - loopStart + 1;
    const auto geometry = VQLoopGeometry::make (299, true, loopStart, loopEnd, 0, false);

    // Unity pitch: the loop end is played, then the loop start, and the pattern repeats every
    // loop length samples.
    const auto unity = renderMemory (source.frames(), geometry, 0.0, 1.0f, 600);
    EXPECT_EQ (unity.written, 600);
    EXPECT_FLOAT_EQ (unity.left[199], 199.0f);
    EXPECT_FLOAT_EQ (unity.left[200], 100.0f);
    for (int i = 100; i + loopLength < 600; ++i)
        ASSERT_FLOAT_EQ (unity.left[(size_t) i], unity.left[(size_t) (i + loopLength)]) << i;

    // Any increment: the read position advances by exactly n x increment, folded into the loop.
    for (float increment : { 0.75f, 1.5f, 2.0f, 7.3f, 32.0f })
    {
        SCOPED_TRACE (increment);
        const auto r = renderMemory (source.frames(), geometry, 100.0, increment, 4000);
        const auto expected = loopStart + std::fmod (4000.0 * increment, (double) loopLength);
        EXPECT_NEAR (r.position, expected, 1e-6);
        EXPECT_GE (r.position, loopStart);
        EXPECT_LT (r.position, loopEnd + 1);
    }

    // Between the loop end and the loop start the partner of the last frame is the first.
    const auto seam = renderMemory (source.frames(), geometry, 199.5, 0.25f, 1);
    EXPECT_FLOAT_EQ (seam.left[0], 0.5f * 199.0f + 0.5f * 100.0f);
}

TEST (VQSampleInterpolator, crossfadeBlendsTheLoopEndIntoThePreLoopFrames)
{
    // Crossfade 100 with the loop starting at 50: only 50 frames exist before the loop start.
    const auto clipped = VQLoopGeometry::make (299, true, 50, 199, 100, true);
    EXPECT_EQ (clipped.fadeLength, 50);
    EXPECT_EQ (clipped.fadeSource, 0);
    EXPECT_EQ (clipped.fadeStart, 150);

    const RampSource source (300);
    for (bool linear : { true, false })
    {
        SCOPED_TRACE (linear ? "linear" : "equal power");
        const auto geometry = VQLoopGeometry::make (299, true, 100, 199, 40, linear);
        const auto r = renderMemory (source.frames(), geometry, 0.0, 1.0f, 500);

        EXPECT_FLOAT_EQ (r.left[159], 159.0f) << "before the fade the frames pass unchanged";
        EXPECT_FLOAT_EQ (r.left[160], 160.0f) << "the fade starts with the tail alone";
        const auto x = 20.0f / 40.0f;
        const auto mid = linear ? (1 - x) * 180.0f + x * 80.0f : 0.70710677f * 180.0f + 0.70710677f * 80.0f;
        EXPECT_NEAR (r.left[180], mid, 1e-3);

        // The loop end is nearly all head (the frame before the loop start), then the loop start
        // follows: j = round (97.5) = 98 in the equal-power table.
        const auto end =
            linear ? 0.025f * 199.0f + 0.975f * 99.0f : std::sqrt (0.02f) * 199.0f + std::sqrt (0.98f) * 99.0f;
        EXPECT_NEAR (r.left[199], end, 1e-3);
        EXPECT_FLOAT_EQ (r.left[200], 100.0f);
    }
}

TEST (VQSampleInterpolator, windowOfUnrolledFramesPlaysTheSameAsTheWholeFile)
{
    const RampSource source (400);
    const auto geometry = VQLoopGeometry::make (399, true, 120, 251, 0, false);

    // The stream as a streaming reader delivers it: the loop unrolled into one straight run.
    std::vector<float> streamLeft, streamRight;
    for (juce::int64 k = 0; streamLeft.size() < 20000; k = (k == 251 ? 120 : k + 1))
    {
        streamLeft.push_back (source.left[(size_t) k]);
        streamRight.push_back (source.right[(size_t) k]);
    }

    for (float increment : { 0.5f, 1.0f, 1.37f, 32.0f })
    {
        SCOPED_TRACE (increment);
        const int n = 512;
        const auto memory = renderMemory (source.frames(), geometry, 0.0, increment, n);

        std::vector<float> left ((size_t) n), right ((size_t) n);
        const std::vector<float> increments ((size_t) n, increment), gains ((size_t) n, 1.0f);
        double position = 0.0;
        const auto needed = VQSampleInterpolator::framesSpanned (position, increments.data(), n);
        ASSERT_LE (needed, (juce::int64) streamLeft.size());
        const VQSampleFrames window{ streamLeft.data(), streamRight.data(), needed };
        const auto written = VQSampleInterpolator::renderFromWindow (
            window, 0, -1, position, increments.data(), gains.data(), gains.data(), left.data(), right.data(), n);
        EXPECT_EQ (written, n);
        for (int i = 0; i < n; ++i)
            ASSERT_FLOAT_EQ (left[(size_t) i], memory.left[(size_t) i]) << "sample " << i;
    }
}
