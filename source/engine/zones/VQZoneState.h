#pragma once
#include "engine/zones/VQZoneSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class VQWaveCacheFile;

// A zone's positions held inside its file and each other. All readers use these, never the raw
// settings: the loop covers loopStart..loopEnd inclusive (at least one frame) and the crossfade
// covers its last `crossfade` frames, mixed with the frames just before loopStart.
struct VQZonePositions
{
    int end = -1;  // last frame played, inclusive
    int start = 0; // first frame played
    int loopEnd = 0;
    int loopStart = 0;
    int crossfade = 0; // never more than loopStart

    // Without a file the raw `end` stands in for the file's last frame.
    [[nodiscard]] static VQZonePositions of (const VQZoneSettings& settings, const VQWaveCacheFile* file) noexcept;
};

// The first frames of a zone, held in memory so a note starts without waiting for the disk: the
// frames from `start` as the file holds them, or, when the zone loops within the preload, the
// frames as a note plays them (loop unrolled, crossfade applied). Immutable once built; remembers
// what it was built from so a reader can tell whether it still fits the zone's settings.
struct VQZonePreload
{
    juce::AudioBuffer<float> startPreload; // 2 channels, startPreloadCount frames from builtFor.start
    juce::AudioBuffer<float> loopPreload;  // 2 channels, requestedSize frames as played
    int requestedSize = -1;
    int startPreloadCount = 0;
    bool usesLoopPreload = false;
    juce::int64 nextReadPosition = 0; // where playing continues after the preloaded frames

    VQZoneSettings builtFor; // only start and the loop fields matter
    int builtForLength = 0;  // the file length it was built against

    [[nodiscard]] const juce::AudioBuffer<float>& getBuffer() const noexcept
    {
        return usesLoopPreload ? loopPreload : startPreload;
    }
};

// One published state of a zone: its settings, its sample file and its preload, replaced whole
// whenever any of them changes. Readers on any thread use one state for a whole call (or, for a
// playing note, for the note's life; see VQSamplerSound::retainState), so the settings, file and
// preload they see always belong together.
//
// The queries are allocation- and lock-free. readRange and readLooped read the file (taking its
// lock) and belong on the streaming and loading threads, never the audio thread.
class VQZoneState
{
public:
    VQZoneState (VQZoneSettings settings, std::shared_ptr<VQWaveCacheFile> file,
                 std::shared_ptr<const VQZonePreload> preload);

    // Builds the preload for `frames` frames (-1: the whole zone from its start). Throws
    // std::bad_alloc when memory runs out; returns nullptr when the file is not open.
    [[nodiscard]] static std::shared_ptr<const VQZonePreload>
    buildPreload (const VQZoneSettings& settings, const std::shared_ptr<VQWaveCacheFile>& file, int frames);

    [[nodiscard]] VQZonePositions getPositions() const noexcept { return VQZonePositions::of (settings, file.get()); }
    [[nodiscard]] int getEffectiveEnd() const noexcept { return getPositions().end; }
    [[nodiscard]] int getEffectiveStart() const noexcept { return getPositions().start; }
    [[nodiscard]] int getEffectiveLoopEnd() const noexcept { return getPositions().loopEnd; }
    [[nodiscard]] int getEffectiveLoopStart() const noexcept { return getPositions().loopStart; }
    [[nodiscard]] int getEffectiveCrossfade() const noexcept { return getPositions().crossfade; }

    // False without an open file; always true while looping; else position < the effective end.
    [[nodiscard]] bool isPositionPlayable (juce::int64 position) const noexcept;
    [[nodiscard]] bool isOpen() const noexcept;

    // Whether the preload was built for these settings and this file's length.
    [[nodiscard]] bool isPreloadValid() const noexcept { return preloadFits (preload.get(), settings, file.get()); }
    [[nodiscard]] static bool preloadFits (const VQZonePreload* preload, const VQZoneSettings& settings,
                                           const VQWaveCacheFile* file) noexcept;
    // The frames a note starts from (empty without a preload).
    [[nodiscard]] const juce::AudioBuffer<float>& getPreloadBuffer() const noexcept;
    [[nodiscard]] juce::int64 getNextReadPosition() const noexcept;

    // `count` frames of the zone from `position` on into dest (2 channels) from destStart on; with
    // crossfade true and a crossfade in force, the last frames before the loop end fade into the
    // frames before the loop start. A crossfaded read must not run past the loop end.
    void readRange (juce::AudioBuffer<float>& dest, int count, juce::int64 position, int destStart,
                    bool crossfade) const;

    // `count` frames from `position` on into dest from frame 0, following the loop; returns the
    // position the next read continues from. Positions past the loop end are mapped into the loop,
    // so a caller may also count positions straight on, loops unrolled.
    juce::int64 readLooped (juce::AudioBuffer<float>& dest, int count, juce::int64 position) const;

    const VQZoneSettings settings;
    const std::shared_ptr<VQWaveCacheFile> file;
    const std::shared_ptr<const VQZonePreload> preload;

private:
    static void readRangeWith (const VQZoneSettings&, VQWaveCacheFile*, const VQZonePreload*,
                               juce::AudioBuffer<float>& dest, int count, juce::int64 position, int destStart,
                               bool crossfade);
    static void plainRead (const VQZoneSettings&, VQWaveCacheFile*, const VQZonePreload*,
                           juce::AudioBuffer<float>& dest, int count, juce::int64 position, int destStart);
    static juce::int64 readLoopedWith (const VQZoneSettings&, VQWaveCacheFile*, const VQZonePreload*,
                                       juce::AudioBuffer<float>& dest, int count, juce::int64 position);
    [[nodiscard]] const VQZonePreload* usablePreload() const noexcept;
};
