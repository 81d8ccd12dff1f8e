#pragma once
#include <juce_core/juce_core.h>

// Where a zone loops and how its loop end blends into the frames before the loop start. Frames
// are file frames; every field is already limited to the playable range.
struct VQLoopGeometry
{
    juce::int64 lastFrame = 0; // the end limit: the last frame that plays
    bool looping = false;
    juce::int64 loopStart = 0;  // first frame of the loop
    juce::int64 loopEnd = 0;    // last frame of the loop, played
    juce::int64 fadeStart = 0;  // first frame that blends into the pre-loop frames
    juce::int64 fadeLength = 0; // 0: no crossfade
    juce::int64 fadeSource = 0; // the pre-loop frame that fadeStart blends into
    bool linearFade = false;    // else equal power

    // lastFrame is the zone's end limited to the file; the loop points and the crossfade length are
    // the zone's own values, which may lie outside it.
    [[nodiscard]] static VQLoopGeometry make (juce::int64 lastFrame, bool loopEnabled, juce::int64 loopStart,
                                              juce::int64 loopEnd, juce::int64 crossfadeFrames,
                                              bool linearFade) noexcept;
};

// Frames a renderer may read: channel pointers and the number of valid frames behind them. A mono
// source passes the same pointer twice.
struct VQSampleFrames
{
    const float* left = nullptr;
    const float* right = nullptr;
    juce::int64 numFrames = 0;
};

// The per-sample inner loops of a wave player: linear interpolation of one zone's frames at
// per-sample increments, scaled by per-sample gains. Stateless; audio thread; never allocates.
class VQSampleInterpolator
{
public:
    // From a whole file held in memory, looping and crossfading as the geometry says. Advances
    // position (file frames) by increments[i] after sample i. Returns the number of samples
    // written before the zone ended; the rest of the output is zero. A zone ends after the sample
    // whose next position passes the end limit.
    static int renderFromMemory (const VQSampleFrames& source, const VQLoopGeometry& geometry, double& position,
                                 const float* increments, const float* leftGains, const float* rightGains,
                                 float* outLeft, float* outRight, int numSamples) noexcept;

    // From a window of stream frames (loops already unrolled) whose frame 0 is stream frame
    // windowStart. endFrame is the stream frame after which a non-looping zone ends, or -1 when it
    // never ends here. Same stepping and result as renderFromMemory.
    static int renderFromWindow (const VQSampleFrames& window, juce::int64 windowStart, juce::int64 endFrame,
                                 double& position, const float* increments, const float* leftGains,
                                 const float* rightGains, float* outLeft, float* outRight, int numSamples) noexcept;

    // Source frames rendering n samples from position needs, counted from floor (position), the
    // interpolation partner of the last sample included.
    [[nodiscard]] static juce::int64 framesSpanned (double position, const float* increments, int numSamples) noexcept;
};
