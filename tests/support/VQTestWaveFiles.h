#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// Small sample files written byte by byte in the tests, so the readers are checked against the
// formats' own layouts rather than against a writer that shares their assumptions.
namespace VQTestWaveFiles
{
// A loop as the zones count it: first and last frame, both played.
struct Loop
{
    int start = 0, end = 0;
};

// The value every generated file holds at a frame: the frame number in steps of 1/32768 (exact in
// 16-bit), wrapping every 16384 frames; channel 1 carries the negated value.
[[nodiscard]] float rampValue (int frame, int channel);

// 16-bit PCM WAV; a loop is written as a "smpl" chunk (its end is the last frame of the loop).
juce::File writeWav (const juce::File& file, int numChannels, int numFrames, double sampleRate,
                     std::optional<Loop> loop = std::nullopt);

// 16-bit AIFF; a loop is written as two markers and an "INST" sustain loop between them (the end
// marker sits after the last frame of the loop).
juce::File writeAiff (const juce::File& file, int numChannels, int numFrames, double sampleRate,
                      std::optional<Loop> loop = std::nullopt);

// 16-bit FLAC through the codec library.
juce::File writeFlac (const juce::File& file, int numChannels, int numFrames, double sampleRate);

} // namespace VQTestWaveFiles
