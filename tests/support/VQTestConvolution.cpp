/*
 * Generates repeatable noise signals and impulse responses, and checks a convolved output against
 * a sum computed sample by sample. The error measure calls the direct sum for each index it
 * visits, so its cost grows with both the output length and the response length; a larger stride
 * trades coverage for speed.
 */
#include "support/VQTestConvolution.h"

#include "support/VQTestAudio.h"

#include <cmath>
#include <limits>

namespace VQTestConvolution
{
std::vector<float> noise (int length, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) length);
    for (auto& x : v)
        x = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return v;
}

std::vector<float> decayingNoise (int length, float sumOfMagnitudes, juce::int64 seed)
{
    auto v = noise (length, 1.0f, seed);
    double sum = 0.0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        // The envelope falls from 1 to about 0.05 at the end.
        v[i] *= (float) std::exp (-3.0 * (double) i / (double) length);
        sum += std::abs (v[i]);
    }
    for (auto& x : v)
        x = (float) ((double) x * sumOfMagnitudes / sum);
    return v;
}

double directAt (const std::vector<float>& x, const std::vector<float>& h, int index)
{
    double sum = 0.0;
    // These limits keep both indices in range. With 4 samples in x, 3 in h and index 4, k runs
    // from 1 to 2, giving h[1]*x[3] + h[2]*x[2]. Past the tail the range is empty and the result
    // is 0.
    const auto first = std::max (0, index - (int) x.size() + 1);
    const auto last = std::min (index, (int) h.size() - 1);
    for (int k = first; k <= last; ++k)
        sum += (double) h[(size_t) k] * (double) x[(size_t) (index - k)];
    return sum;
}

double worstErrorDecibels (const std::vector<float>& output, const std::vector<float>& x, const std::vector<float>& h,
                           double expectedScale, int stride)
{
    double worst = 0.0;
    for (int i = 0; i < (int) output.size(); i += stride)
        worst = std::max (worst, std::abs ((double) output[(size_t) i] - expectedScale * directAt (x, h, i)));
    // The error is absolute, not relative to the signal: a worst difference of 0.001 gives -60 dB.
    return worst > 0.0 ? 20.0 * std::log10 (worst) : -std::numeric_limits<double>::infinity();
}

juce::File writeFloatWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate)
{
    // The first channel sets the length, so every other channel must hold at least as many
    // samples.
    const auto frames = channels.empty() ? 0 : (int) channels[0].size();
    juce::AudioBuffer<float> buffer ((int) channels.size(), frames);
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), frames);
    return VQTestAudio::writeWav (file, buffer, sampleRate);
}
} // namespace VQTestConvolution
