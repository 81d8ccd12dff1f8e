/*
 * Produces test tones and WAV files, and measures rendered samples with plain arithmetic on raw
 * pointers. Pitch comes from the spacing of zero crossings, and the level of a single tone from a
 * recursive filter tuned to it. The measuring functions keep no state between calls.
 */
#include "support/VQTestAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace VQTestAudio
{
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    // An output stream on an existing file appends, so old contents must go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer != nullptr)
    {
        // A created writer owns the stream, so the pointer gives it up here; without a writer it
        // still deletes the stream itself. The writer is destroyed on return, which completes the
        // file before the caller uses it.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return file;
}

juce::AudioBuffer<float> sine (double frequencyHz, double sampleRate, int numFrames, int numChannels, float amplitude)
{
    juce::AudioBuffer<float> b (numChannels, numFrames);
    for (int i = 0; i < numFrames; ++i)
    {
        const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate);
        for (int ch = 0; ch < numChannels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

double frequencyOf (const float* samples, int n, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < n; ++i)
    {
        const auto a = samples[i - 1], b = samples[i];
        // Counting zero only on the upper side makes a sample of exactly 0 one crossing, not two.
        if (a < 0.0f && b >= 0.0f)
        {
            // With -0.25 at sample 10 and 0.75 at sample 11, the crossing lies at 10.25.
            const auto t = (double) (i - 1) + (double) (-a / (b - a));
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Crossings enclose one period fewer than their number: 11 of them spanning 1000 samples at
    // 48000 Hz give 480 Hz.
    return (double) (crossings - 1) * sampleRate / (last - first);
}

double toneLevel (const float* samples, int n, double frequencyHz, double sampleRate)
{
    const auto w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    const auto coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto s0 = (double) samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push this slightly below zero when the tone is absent, hence the clamp before
    // the root.
    const auto power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt (juce::jmax (0.0, power)) / (double) n;
}

double rms (const float* samples, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) samples[i] * samples[i];
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

double cents (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}
} // namespace VQTestAudio
