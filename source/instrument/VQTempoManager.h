#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The instrument's record of musical time: the host tempo, whether the host transport plays, the
// sample rate, and the beat lengths note sequences step by.
//
// updateFromPlayHead runs on the audio thread at the top of every block and tells the listeners
// there; setSampleRate runs on the thread that prepares playback (never during a block). Listeners
// are added and removed outside playback only (construction and destruction of their owners).
// The getters may be read from any thread.
class VQTempoManager
{
public:
    static constexpr float defaultBpm = 120.0f;

    class Listener // called on the thread that changed the value: normally the audio thread
    {
    public:
        virtual ~Listener() = default;
        virtual void tempoChanged (float /*bpm*/, float /*samplesPerBeat*/) {}
        virtual void playStateChanged (bool /*isPlaying*/) {}
    };

    VQTempoManager();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Audio thread, top of block. A missing play head, position or tempo, and a tempo outside
    // 0..1000 bpm (bounds excluded), give 120 bpm.
    void updateFromPlayHead (juce::AudioPlayHead* playHead) noexcept;

    // Rates that are not positive and finite are ignored; tempos outside 0..1000 bpm become 120.
    void setSampleRate (double sampleRate);
    void setTempo (float bpm) noexcept;
    void setPlaying (bool isPlaying) noexcept;

    // Recomputes the beat lengths from the tempo and sample rate; returns samples per beat.
    float recalculate() noexcept;

    [[nodiscard]] float getTempo() const noexcept { return bpm.load (std::memory_order_relaxed); }
    [[nodiscard]] bool isPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }
    [[nodiscard]] float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    [[nodiscard]] float getSecondsPerBeat() const noexcept { return secondsPerBeat.load (std::memory_order_relaxed); }
    [[nodiscard]] float getSamplesPerBeat() const noexcept { return samplesPerBeat.load (std::memory_order_relaxed); }
    // One beat at 120 bpm, for sequences that ignore the host tempo.
    [[nodiscard]] float getSamplesPerBeatAtDefaultTempo() const noexcept
    {
        return samplesPerBeatAtDefaultTempo.load (std::memory_order_relaxed);
    }

    // The last position the host reported (audio thread).
    [[nodiscard]] const juce::Optional<juce::AudioPlayHead::PositionInfo>& getPosition() const noexcept
    {
        return position;
    }

private:
    void callTempoChanged() noexcept;
    void callPlayingChanged() noexcept;

    juce::ListenerList<Listener> listeners;
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    std::atomic<float> bpm{ defaultBpm };
    std::atomic<bool> playing{ false };
    std::atomic<float> secondsPerBeat{ 0.5f };
    std::atomic<float> sampleRate{ 44100.0f };
    std::atomic<float> samplesPerBeat{ 22050.0f };
    std::atomic<float> samplesPerBeatAtDefaultTempo{ 22050.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQTempoManager)
};
