#pragma once
#include "engine/streaming/VQSampleLoader.h"
#include "engine/streaming/VQZoneStreamSource.h"
#include "engine/voices/VQSampleInterpolator.h"
#include "instrument/EnvelopeGenerator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

class GlobalTuning;
class VQEffectsChain;
class VQGroup;
struct VQGroupChainSet;
class VQMPESampler;
class VQMPESamplerVoice;
class VQModulationData;
class VQRefillPool;
class VQSampleTag;
class VQSamplerSound;
class VQZoneState;
struct VQZoneSettings;

// Where a voice and its players render one stretch of a block: the host buffer (sample i of the
// stretch lands on host sample outputOffset + i), the sampler's output buses (indexed like the
// stretch's block piece), and the instrument's tags by index for their volumes and voice limits.
struct VQRenderTarget
{
    juce::AudioBuffer<float>& output;
    int outputOffset = 0;
    juce::AudioBuffer<float>* const* buses = nullptr; // VQOutputRouting::numBuses of them
    const VQSampleTag* const* tags = nullptr;
    int numTags = 0;
};

// Plays one sample zone for one note: per 64-sample sub-block it works out the playback increment
// (pitch, tuning, glide, bend, key tracking) and the gains (pan, amp envelope, velocity, zone
// volume); per sample it interpolates the zone's frames, from the whole file in memory or from its
// streaming loader, then applies the group volume and adds the result to the zone's outputs.
//
// The sampler owns a fixed pool of players, one per allowed voice, and the voices take them for the
// zones they start. prepare() runs while nothing renders (host preparation or the message thread);
// everything else runs on the audio thread and neither allocates nor locks. A note keeps the zone
// state it started with, so an edit of the zone never changes a sounding note under it.
class VQWavePlayer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VQWavePlayer>;

    VQWavePlayer (VQMPESampler& sampler, GlobalTuning& tuning, std::shared_ptr<VQRefillPool> pool, int playerNumber);
    ~VQWavePlayer() override;

    // Not while rendering. Sizes every work buffer and the streaming window for blocks of up to
    // maxBlockSize samples.
    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void prepare (double sampleRate, int maxBlockSize);
    // Message thread, the player stopped: lets go of the zone states its streams kept for refills
    // that might still read them, so a zone the preset drops is never freed by the audio thread.
    // With waitForRefill false it gives up when a refill is in flight.
    void releaseZoneStates (bool waitForRefill);

    // Audio thread
    // velocity 0..1; pitchBendSemitones is the note's bend at the start, in whole semitones.
    void startNote (int note, float velocity, VQSamplerSound& zone, int pitchBendSemitones, int startCounter) noexcept;
    // With tail-off a sounding envelope releases; without, the player stops at once and is free.
    void stopNote (bool allowTailOff) noexcept;
    // Frees the player: no note, no zone, no owner, envelope idle.
    void clearCurrentNote() noexcept;
    // A new note of the same note and zone: an enabled envelope that still sounds releases from its
    // level (at once when the zone has no release), but the player keeps playing and its owner.
    void releaseEnvelope() noexcept;

    // Adds numSamples samples into the target from startSample on (counted within the block piece
    // the modulation records belong to).
    void render (const VQRenderTarget& target, int startSample, int numSamples,
                 const std::shared_ptr<VQModulationData>& modulation) noexcept;

    // Audio thread, at the adoption of an engine snapshot: the note's group chain as that snapshot
    // has it (the same chain when it stayed, none when its group lost its effects).
    void followGroupChains (const VQGroupChainSet* chains) noexcept;

    void setPitchBend (double semitones) noexcept { pitchBend = semitones; }
    void setOwner (VQMPESamplerVoice* voice) noexcept { owner = voice; }
    void setPreviousNote (int midiNote) noexcept { previousNote = midiNote; }
    void setGlideTime (float seconds) noexcept { glideTime = seconds; }

    // True when the player plays nothing, its enabled envelope is idle, or (countReleasing) its
    // enabled envelope is in its release.
    [[nodiscard]] bool isFreeOrReleasing (bool countReleasing) const noexcept;
    [[nodiscard]] int getNote() const noexcept { return note; }
    [[nodiscard]] bool isFree() const noexcept { return note < 0; }
    // The sampler's start counter when the note started: smaller is older.
    [[nodiscard]] int getStartStamp() const noexcept { return startCounter; }
    [[nodiscard]] VQMPESamplerVoice* getOwner() const noexcept { return owner; }
    [[nodiscard]] VQSamplerSound* getZone() const noexcept { return zone; }
    // The settings the note started with; nullptr while free.
    [[nodiscard]] const VQZoneSettings* getZoneSettings() const noexcept;
    [[nodiscard]] bool isAmpEnvEnabled() const noexcept { return ampEnvEnabled; }
    [[nodiscard]] EnvelopeStage getEnvelopeStage() const noexcept { return envelope.getStage(); }
    [[nodiscard]] int getEngineMode() const noexcept { return engineMode; }
    [[nodiscard]] int getPlayerNumber() const noexcept { return number; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] int getFileChannels() const noexcept { return fileChannels; }
    // Frames one block's streaming window can need: 32 x the block (the pitch limit), the
    // interpolation partner of the last sample and the frames carried between blocks.
    [[nodiscard]] static int windowFramesFor (int blockSize) noexcept { return blockSize * 32 + 5; }
    [[nodiscard]] int getWindowCapacity() const noexcept { return loader.getWindowSize(); }
    // The chain of the note's group for this player, taken ready-built at note start; nullptr when
    // the group has no effects.
    [[nodiscard]] VQEffectsChain* getGroupChain() const noexcept { return groupChain; }
    VQSampleLoader& getLoader() noexcept { return loader; }

private:
    void renderChunk (const VQRenderTarget& target, int startSample, int numSamples,
                      const std::shared_ptr<VQModulationData>& modulation) noexcept;
    void computeIncrementsAndGains (int blockStart, int numSamples, const VQModulationData* modulation,
                                    const VQSampleTag* const* tags, int numTags) noexcept;
    int renderFromMemory (int numSamples) noexcept;
    int renderStreaming (int numSamples, bool& reachedEnd) noexcept;
    void applyGroupVolume (int numSamples) noexcept;
    void routeOutputs (const VQRenderTarget& target, int startSample, int numSamples) noexcept;
    void silenceEnvelope() noexcept;
    [[nodiscard]] VQZoneStreamSource* takeFreeStream() noexcept;

    VQMPESampler& sampler;
    GlobalTuning& tuning;
    const int number;

    VQMPESamplerVoice* owner = nullptr;
    double sampleRate = 44100.0;
    int blockSize = 32; // the largest chunk the work buffers hold

    int note = -1;
    int previousNote = -1;
    float glideTime = 0.0f;
    int startCounter = 0;
    VQSamplerSound* zone = nullptr;           // kept alive by the sampler while it plays
    std::shared_ptr<const VQZoneState> state; // what the note started with
    double fileSampleRate = 0.0;

    int engineMode = 2;
    double memoryPosition = 0.0;
    double streamPosition = 0.0;
    juce::int64 framesPlayed = 0;
    float velocityGainLeft = 1.0f, velocityGainRight = 1.0f;
    double pitchBend = 0.0;

    std::vector<float> increments, leftGains, rightGains, groupGains;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> leftGain, rightGain, groupGain;
    juce::AudioBuffer<float> chainBuffer; // the player's own stereo output before routing
    juce::AudioBuffer<float> chainView;   // the part of chainBuffer one chunk fills
    juce::MidiBuffer noMidi;
    int fileChannels = 2;
    VQEffectsChain* groupChain = nullptr; // owned by the adopted engine snapshot
    const VQGroup* chainGroup = nullptr;  // the key groupChain was found by; never read through

    // Before the loader: it waits for a refill in flight when it goes, and that refill reads a stream.
    std::array<VQZoneStreamSource, 2> streams;
    VQZoneStreamSource* currentStream = nullptr;
    VQSampleLoader loader;

    bool ampEnvEnabled = true;
    EnvelopeGenerator envelope;
    float stepLevel = 0.0f;     // the envelope's level at the start of the note's current 64-sample step
    bool envelopeEnded = false; // the envelope was idle at a step's start: the note stops after this chunk

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQWavePlayer)
};
