#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

// Writing test sounds and measuring rendered ones: pitch, level, tone content.
namespace VQTestAudio
{
// A 32-bit float WAV of the buffer's channels.
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

// A sine of the given frequency and amplitude on every channel.
juce::AudioBuffer<float> sine (double frequencyHz, double sampleRate, int numFrames, int numChannels = 2,
                               float amplitude = 0.5f);

// Frequency from the rising zero crossings of samples [start, start + n), interpolated between
// samples; 0 when fewer than two crossings.
double frequencyOf (const float* samples, int n, double sampleRate);

// Magnitude of one frequency (Goertzel), normalised so a full-scale sine gives about 1.
double toneLevel (const float* samples, int n, double frequencyHz, double sampleRate);

double rms (const float* samples, int n);

// Difference in cents between two frequencies.
double cents (double frequency, double reference);
} // namespace VQTestAudio
