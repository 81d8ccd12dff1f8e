#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include "foundation/VQSnapshotSlot.h"

#include <atomic>
#include <memory>
#include <mutex>

class MultiThreadedFFTConvolver;

// The convolution reverb's sound: an impulse file, resampled to the playback rate, convolved with the
// first two channels and mixed with the dry signal. The effect processor wraps it and adds the
// effect-setting plumbing (enabled, disable-when-not-in-use).
//
// Threads: loadImpulse, prepare and collectGarbage run on the thread that changes the setting or
// prepares the effect (normally the message thread; calls from several threads are serialised by
// the engine's own lock, which the audio thread never takes). They read the file and build a whole
// new pair of convolvers there, then publish it; the audio thread adopts the newest pair at the top
// of process without waiting, and the pair it lets go of is freed by the next of those calls (or the
// destructor), never on the audio thread. setMix is atomic and may come from any thread.
class VQConvolutionEngine
{
public:
    // What one rebuild makes: a convolver per channel and the audio thread's scratch for the wet
    // signal, sized for the prepared block (longer blocks are processed in pieces).
    struct ConvolverPair
    {
        ConvolverPair (size_t headSize, size_t tailSize, const juce::AudioBuffer<float>& impulse, int blockSize);
        ~ConvolverPair();

        std::unique_ptr<MultiThreadedFFTConvolver> left, right;
        mutable juce::AudioBuffer<float> wet; // the audio thread's only
        const size_t headSize, tailSize;
    };

    VQConvolutionEngine();
    ~VQConvolutionEngine();

    void setMix (float newMix) noexcept { mix.store (newMix, std::memory_order_relaxed); }
    [[nodiscard]] float getMix() const noexcept { return mix.load (std::memory_order_relaxed); }

    // Setting thread. Loads the impulse file and, when prepared, builds convolvers for it. The same
    // path again does nothing; a missing or unreadable file is logged and leaves the running
    // convolvers as they are.
    void loadImpulse (const juce::String& path);

    // Setting thread. Builds convolvers for a new rate or block size (nothing when both are unchanged).
    void prepare (double sampleRate, int blockSize);

    // Setting thread: frees a pair the audio thread has let go of.
    void collectGarbage();

    // Audio thread. Convolves count samples of channels 0 and 1 from start on and mixes the wet signal
    // in: (1 - mix) x dry + 0.25 x mix x wet. Passes the buffer unchanged until convolvers exist.
    void process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

    // Setting thread: what the engine holds.
    [[nodiscard]] juce::String getImpulsePath() const;
    [[nodiscard]] juce::AudioBuffer<float> getResampledImpulse() const;
    [[nodiscard]] int getNumRebuilds() const;

    // The stage sizes for a block size and an impulse length: the head is the block size rounded up to
    // a power of two; the tail is a power of two between the head and 8192 that covers the rest.
    struct StageSizes
    {
        size_t head, tail;
    };
    [[nodiscard]] static StageSizes stageSizes (int blockSize, int impulseLength) noexcept;

    // The impulse at another rate: 5-point Lagrange interpolation at the speed from / to, aligned with
    // the original's first sample, ceil (length x to / from) samples long and scaled by from / to so
    // the reverb's level does not depend on the rate.
    [[nodiscard]] static juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& impulse, int fromRate,
                                                            int toRate);

private:
    void rebuildConvolvers (int sampleRate, int blockSize, bool force);
    void resampleImpulse (int sampleRate, bool force);

    mutable std::mutex writerLock; // guards everything below except the slot's reader side
    juce::AudioFormatManager formatManager;
    juce::AudioBuffer<float> impulse;
    int impulseSampleRate = 0;
    juce::String impulsePath;
    juce::AudioBuffer<float> resampledImpulse;
    int resampledRate = 0;
    int preparedSampleRate = 0, preparedBlockSize = 0;
    int numRebuilds = 0;

    std::atomic<float> mix{ 0.5f };
    VQSnapshotSlot<ConvolverPair> convolvers;

    JUCE_DECLARE_NON_COPYABLE (VQConvolutionEngine)
};
