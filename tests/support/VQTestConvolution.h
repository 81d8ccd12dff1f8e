#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Signals and a reference for convolution tests: direct time-domain convolution in double
// precision, which shares nothing with the FFT path it checks.
namespace VQTestConvolution
{
// Uniform noise in -amplitude .. amplitude.
[[nodiscard]] std::vector<float> noise (int length, float amplitude, juce::int64 seed);

// Noise under an exponential decay, scaled so that its absolute values sum to sumOfMagnitudes (a
// convolution of a signal within -1 .. 1 then stays within -sumOfMagnitudes .. sumOfMagnitudes).
[[nodiscard]] std::vector<float> decayingNoise (int length, float sumOfMagnitudes, juce::int64 seed);

// Output sample `index` of x convolved with h.
[[nodiscard]] double directAt (const std::vector<float>& x, const std::vector<float>& h, int index);

// 20 log10 of the largest difference between output and expectedScale x (x * h) over the samples
// whose index is a multiple of stride (1: all). -infinity when they agree exactly.
[[nodiscard]] double worstErrorDecibels (const std::vector<float>& output, const std::vector<float>& x,
                                         const std::vector<float>& h, double expectedScale, int stride = 1);

// A 32-bit float WAV holding the channels exactly.
juce::File writeFloatWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate);
} // namespace VQTestConvolution
