#include "instrument/VQTempoManager.h"

#include <cmath>

namespace
{
// Hosts send 0 or nothing when they have no tempo; a beat length from either would be
// infinite, so both become the default.
float usableTempo (double bpm) noexcept
{
    return bpm > 0.0 && bpm < 1000.0 ? (float) bpm : VQTempoManager::defaultBpm;
}
} // namespace

VQTempoManager::VQTempoManager() = default;

void VQTempoManager::addListener (Listener* listener)
{
    listeners.add (listener);

    // The list makes its iteration record on the first call; make it here rather than in the
    // audio thread's first notification.
    listeners.call ([] (Listener&) {});
}

void VQTempoManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void VQTempoManager::updateFromPlayHead (juce::AudioPlayHead* playHead) noexcept
{
    position = playHead != nullptr ? playHead->getPosition() : juce::nullopt;

    const auto reportedBpm = position.hasValue() ? position->getBpm() : juce::nullopt;
    setTempo (usableTempo (reportedBpm.orFallback (0.0)));

    if (position.hasValue())
        setPlaying (position->getIsPlaying());
}

void VQTempoManager::setSampleRate (double newSampleRate)
{
    // A beat of zero samples would make every sequence step forever within one block.
    if (! (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ||
        juce::exactlyEqual ((double) sampleRate.load (std::memory_order_relaxed), newSampleRate))
        return;

    sampleRate.store ((float) newSampleRate, std::memory_order_relaxed);
    recalculate();
    callTempoChanged();
}

void VQTempoManager::setTempo (float requestedBpm) noexcept
{
    const auto newBpm = usableTempo (requestedBpm);
    if (juce::exactlyEqual (bpm.load (std::memory_order_relaxed), newBpm))
        return;

    bpm.store (newBpm, std::memory_order_relaxed);
    recalculate();
    callTempoChanged();
}

void VQTempoManager::setPlaying (bool isNowPlaying) noexcept
{
    if (playing.load (std::memory_order_relaxed) == isNowPlaying)
        return;

    playing.store (isNowPlaying, std::memory_order_relaxed);
    callPlayingChanged();
}

float VQTempoManager::recalculate() noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    const auto beatSeconds = 60.0f / bpm.load (std::memory_order_relaxed);
    secondsPerBeat.store (beatSeconds, std::memory_order_relaxed);
    samplesPerBeatAtDefaultTempo.store (rate * 0.5f, std::memory_order_relaxed);
    samplesPerBeat.store (rate * beatSeconds, std::memory_order_relaxed);
    return rate * beatSeconds;
}

void VQTempoManager::callTempoChanged() noexcept
{
    const auto currentBpm = getTempo();
    const auto currentSamplesPerBeat = getSamplesPerBeat();
    listeners.call ([&] (Listener& l) { l.tempoChanged (currentBpm, currentSamplesPerBeat); });
}

void VQTempoManager::callPlayingChanged() noexcept
{
    const auto isNowPlaying = isPlaying();
    listeners.call ([&] (Listener& l) { l.playStateChanged (isNowPlaying); });
}
