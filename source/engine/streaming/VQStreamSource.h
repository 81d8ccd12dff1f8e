#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

// What a sample loader streams: one zone's frames as a note plays them, loops unrolled, so stream
// frame k + 1 always follows stream frame k. A note starts from the head held in memory and the
// loader reads the rest on the refill threads.
//
// The loader asks for the head and the stream facts on the audio thread when a note starts, and
// calls readStream on a "WavePlayers" thread. The implementer keeps the head and everything
// readStream touches alive and unchanged while a loader streams it and until its last refill has
// finished (VQSampleLoader::isRefillInFlight).
class VQStreamSource
{
public:
    virtual ~VQStreamSource() = default;

    // Audio thread, at note start.
    [[nodiscard]] virtual const juce::AudioBuffer<float>& getHead() const noexcept = 0; // 2 channels
    [[nodiscard]] virtual juce::int64 getFirstFrame() const noexcept = 0; // the stream frame of head frame 0
    [[nodiscard]] virtual juce::int64 getEndLimit() const noexcept = 0;   // last playable frame, inclusive
    [[nodiscard]] virtual bool isLooping() const noexcept = 0;
    [[nodiscard]] virtual bool isOpen() const noexcept = 0; // the file has been opened

    // Refill thread: numFrames stream frames from streamPosition on into frames 0.. of dest
    // (2 channels); a looping source maps any position past its loop end back into the loop.
    virtual void readStream (juce::AudioBuffer<float>& dest, int numFrames, juce::int64 streamPosition) = 0;
};
