/*
 * Plays one zone for one note at a time. startNote retains the zone's state, chooses memory or
 * streaming and arms the envelope; render then cuts the requested stretch into chunks that fit the
 * buffers sized by prepare. Each chunk first fills per-sample increments and gains, then reads and
 * interpolates frames into chainBuffer, and finally runs the group's effect chain, the group
 * volume and the output routing on that buffer. A chunk in which the zone or the envelope ends is
 * still routed before the player is cleared, because routing reads the retained state.
 */
#include "engine/voices/VQWavePlayer.h"

#include "engine/effects/VQEffectsChain.h"
#include "engine/effects/VQGroupChains.h"
#include "engine/modulation/VQModulationData.h"
#include "engine/modulation/VQModulationReader.h"
#include "engine/pipeline/VQOutputRouting.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/voices/VQMPESamplerVoice.h"
#include "engine/voices/VQPlaybackMath.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQZoneState.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSampleTag.h"

#include <cmath>
#include <optional>

namespace
{
constexpr int subBlockSize = VQModulationData::samplesPerSubBlock;

// The ramp's next values; a settled ramp is a constant, filled without stepping.
template <typename Smoothed> void fillRamp (Smoothed& ramp, float* dest, int n) noexcept
{
    if (ramp.isSmoothing())
        for (int i = 0; i < n; ++i)
            dest[i] = ramp.getNextValue();
    else
        juce::FloatVectorOperations::fill (dest, ramp.getTargetValue(), n);
}
// Counted in samples, not time: a new gain target is reached after 64 samples at any sample rate.
constexpr int gainRampSteps = 64;
constexpr int memoryMode = 1;
constexpr int streamingMode = 2;
} // namespace

//==============================================================================
VQWavePlayer::VQWavePlayer (VQMPESampler& s, GlobalTuning& t, std::shared_ptr<VQRefillPool> pool, int playerNumber)
    : sampler (s)
    , tuning (t)
    , number (playerNumber)
    , loader (std::move (pool))
{
    for (auto* g : { &leftGain, &rightGain, &groupGain })
    {
        g->reset (gainRampSteps);
        g->setCurrentAndTargetValue (1.0f);
    }
    // Uses the members' own initial values, so the buffers have a valid size before the first
    // outside call to prepare.
    prepare (sampleRate, blockSize);
}

VQWavePlayer::~VQWavePlayer()
{
    // Clears directly, without removing the player from its owner or updating the voice counts.
    // The sampler must still exist, since the zone state goes to its retired list.
    clearCurrentNote();
}

// Allocates the work buffers, so it must not overlap a render. A sounding note is not stopped: its
// positions stay as they are and the next chunk computes increments from the new rate.
void VQWavePlayer::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    blockSize = juce::jmax (32, maxBlockSize);

    increments.assign ((size_t) blockSize, 0.0f);
    leftGains.assign ((size_t) blockSize, 0.0f);
    rightGains.assign ((size_t) blockSize, 0.0f);
    groupGains.assign ((size_t) blockSize, 1.0f);
    chainBuffer.setSize (2, blockSize);
    envelope.sampleRate = sampleRate;
    envelope.updateTimes();
}

// Sleeps in 1 ms steps while a refill runs, so waiting does not belong on the audio thread.
// Without waiting, a running refill means nothing is released. The stream of the current note
// keeps its state in either case.
void VQWavePlayer::releaseZoneStates (bool waitForRefill)
{
    while (loader.isRefillInFlight())
    {
        if (! waitForRefill)
            return;
        juce::Thread::sleep (1);
    }
    for (auto& s : streams)
        if (&s != currentStream)
            s.setState (nullptr);
}

//==============================================================================
const VQZoneSettings* VQWavePlayer::getZoneSettings() const noexcept
{
    return state != nullptr ? &state->settings : nullptr;
}

bool VQWavePlayer::isFreeOrReleasing (bool countReleasing) const noexcept
{
    if (note < 0)
        return true;
    // Without an envelope there is no release stage to report, so the player counts as busy until
    // its note is cleared.
    if (! ampEnvEnabled)
        return false;
    const auto stage = envelope.getStage();
    return stage == EnvelopeStage::idle || (countReleasing && stage == EnvelopeStage::release);
}

VQZoneStreamSource* VQWavePlayer::takeFreeStream() noexcept
{
    // A refill in flight may still read one stream; every other stream, and the zone state it
    // kept, is free.
    const auto* busy = loader.getRefillSource();
    VQZoneStreamSource* free = nullptr;
    for (auto& s : streams)
    {
        if (&s == busy)
            continue;
        // The loop goes on after the first free stream so that the other idle ones also hand their
        // old states to the retired list. If the refill occupies the only candidate, the result is
        // null.
        s.releaseState (sampler.getRetiredZoneStates());
        if (free == nullptr)
            free = &s;
    }
    return free;
}

void VQWavePlayer::startNote (int midiNote, float velocity, VQSamplerSound& newZone, int pitchBendSemitones,
                              int counter) noexcept
{
    // Takes a still assigned player out of its owner before the fields below are overwritten.
    if (zone != nullptr)
        stopNote (false);

    auto newState = newZone.retainState();
    sampler.getRetiredZoneStates().release (state);
    note = midiNote;
    startCounter = counter;
    zone = &newZone;
    state = std::move (newState);
    pitchBend = (double) pitchBendSemitones;
    // Zero puts the note's own 64-sample grid at this sample; envelope steps and glide time are
    // both counted from here.
    framesPlayed = 0;
    envelopeEnded = false;

    // Every note fades in over its first 64 samples.
    for (auto* g : { &leftGain, &rightGain, &groupGain })
        g->setCurrentAndTargetValue (0.0f);

    if (state == nullptr || state->file == nullptr)
    {
        // A zone without a sample file stays silent; the note ends at its first block.
        fileSampleRate = 0.0;
        // An enabled but idle envelope makes isFreeOrReleasing report the player as free at once,
        // although its note number is already set.
        ampEnvEnabled = true;
        silenceEnvelope();
        return;
    }

    const auto& settings = state->settings;
    fileSampleRate = state->file->getSampleRate();
    // The zone's own wish for memory wins. Otherwise the sampler decides, and any mode other than
    // memory is treated as streaming.
    engineMode =
        settings.playFromMemory ? memoryMode : (sampler.getEngineMode() == memoryMode ? memoryMode : streamingMode);

    // Both positions are set, but only the one belonging to the chosen mode advances during the
    // note.
    memoryPosition = streamPosition = (double) state->getEffectiveStart();

    if (engineMode == streamingMode)
    {
        currentStream = takeFreeStream();
        // With no free stream the loader stays inactive, so renderStreaming writes silence,
        // returns 0 and the note ends with its first chunk.
        if (currentStream != nullptr)
        {
            // The stream needs its zone state before the loader starts on it.
            currentStream->setState (state);
            loader.start (*currentStream);
        }
    }

    ampEnvEnabled = settings.ampEnvEnabled;
    if (ampEnvEnabled)
    {
        const auto& e = settings.envelope;
        envelope.sampleRate = sampleRate;
        envelope.attackTime = e.attack;
        envelope.decayTime = e.decay;
        envelope.sustainLevel = e.sustain;
        envelope.releaseTime = e.release;
        envelope.attackCurve = e.attackCurve;
        envelope.decayCurve = e.decayCurve;
        envelope.releaseCurve = e.releaseCurve;
        // The times and curves are copied first and converted at the current sample rate, so the
        // attack that noteOn begins already uses this zone's values.
        envelope.updateTimes();
        envelope.noteOn();
    }

    const auto track = settings.ampVelTrack;
    // Tracking blends between full level and the velocity: velocity 0.4 at track 0.5 gives 0.2 +
    // 0.5 = 0.7, and track 0 gives 1 whatever the velocity.
    velocityGainLeft = velocityGainRight = track > 0.0f ? velocity * track + (1.0f - track) : 1.0f;

    // The group's chain for this player was built off this thread; the note only takes it.
    chainGroup = newZone.getGroup();
    const auto& chains = sampler.getAudioSnapshot().groupChains;
    groupChain = chains != nullptr ? chains->find (chainGroup, number) : nullptr;
    if (groupChain != nullptr)
    {
        // The chain may have served an earlier note, so it is begun anew before this note's
        // velocity is applied to its filters.
        groupChain->beginNote();
        for (const auto& binding : chains->velocityBindings)
            groupChain->applyVelocityToFilter (binding.effectIndex, binding.parameter, binding.responseAt (velocity),
                                               velocity);
    }
}

// Swaps the pointer held from an earlier chain set for the matching chain in the given one, or
// drops it when there is none. A note that has no chain stays without one, even if the new set
// holds a chain for its group.
void VQWavePlayer::followGroupChains (const VQGroupChainSet* chains) noexcept
{
    if (groupChain != nullptr)
        groupChain = chains != nullptr ? chains->find (chainGroup, number) : nullptr;
}

void VQWavePlayer::releaseEnvelope() noexcept
{
    if (ampEnvEnabled && envelope.getStage() != EnvelopeStage::idle)
    {
        // A release time of zero has no stage to run through, so the envelope goes straight to
        // idle and the next note step ends the note.
        if (envelope.releaseTime > 0.0f)
            envelope.noteOff();
        else
            silenceEnvelope();
    }
}

void VQWavePlayer::stopNote (bool allowTailOff) noexcept
{
    if (allowTailOff)
    {
        // Without an envelope the zone plays on: to its end, or until a hard stop when it loops.
        releaseEnvelope();
        return;
    }

    // The owner is told first, because clearCurrentNote resets the owner pointer. The voice counts
    // come last, when this player is already cleared.
    auto* previousOwner = owner;
    if (previousOwner != nullptr)
        previousOwner->removePlayer (this);
    clearCurrentNote();
    sampler.updateVoiceCounts();
}

void VQWavePlayer::clearCurrentNote() noexcept
{
    note = -1;
    memoryPosition = streamPosition = 0.0;
    zone = nullptr;
    sampler.getRetiredZoneStates().release (state); // a removed zone's last state is freed off this thread
    // Only the player's own reference to the state is gone at this point. The stream keeps its
    // copy, so a refill still in flight can finish; takeFreeStream or releaseZoneStates lets go of
    // it later.
    loader.clear();
    currentStream = nullptr;
    silenceEnvelope();
    groupChain = nullptr;
    chainGroup = nullptr;
    owner = nullptr;
}

void VQWavePlayer::silenceEnvelope() noexcept
{
    // Idle at level 0 without a release, whatever the zone's release time.
    const auto release = envelope.releaseTime;
    envelope.releaseTime = 0.0f;
    envelope.noteOff();
    envelope.releaseTime = release;
}

//==============================================================================
void VQWavePlayer::render (const VQRenderTarget& target, int startSample, int numSamples,
                           const std::shared_ptr<VQModulationData>& modulation) noexcept
{
    // Stretches longer than prepared are rendered in prepared-size pieces, so nothing grows here.
    for (int done = 0; done < numSamples && note >= 0;)
    {
        // With a prepared size of 512, a stretch of 1200 samples is rendered as 512, 512 and 176.
        // The loop also stops early when a chunk ends the note.
        const auto n = juce::jmin (blockSize, numSamples - done);
        renderChunk (target, startSample + done, n, modulation);
        done += n;
    }
}

void VQWavePlayer::renderChunk (const VQRenderTarget& target, int startSample, int numSamples,
                                const std::shared_ptr<VQModulationData>& modulation) noexcept
{
    if (state == nullptr || state->file == nullptr || fileSampleRate <= 0.0)
    {
        stopNote (false);
        return;
    }

    // Has to come before either renderer: both advance their position by these increments and
    // scale each sample by these gains as they read it.
    computeIncrementsAndGains (startSample, numSamples, modulation.get(), target.tags, target.numTags);

    bool ended = false;
    if (engineMode == memoryMode)
    {
        // Fewer samples than requested means the zone ended inside this chunk. The remainder is
        // already zero, so the full length can still go through the chain and the outputs.
        ended = renderFromMemory (numSamples) < numSamples;
    }
    else
    {
        bool reachedEnd = false;
        ended = renderStreaming (numSamples, reachedEnd) < numSamples || reachedEnd;
    }
    framesPlayed += numSamples;

    float* const channels[]{ chainBuffer.getWritePointer (0), chainBuffer.getWritePointer (1) };
    // The view points at chainBuffer itself, so the chain processes the samples in place.
    chainView.setDataToReferTo (channels, 2, numSamples);
    if (groupChain != nullptr)
    {
        const auto* group = zone->getGroup();
        // The reader must outlive the process call, since the tag indices passed to it point into
        // what the reader holds.
        std::optional<VQSharedSnapshot<VQGroup::Tags>::Reader> tags;
        if (group != nullptr)
            tags.emplace (group->getTags());
        const auto* groupTags = tags.has_value() ? tags->get() : nullptr;
        groupChain->process (chainView, noMidi, modulation.get(), group != nullptr ? group->getIndex() : -1,
                             groupTags != nullptr ? groupTags->indices.data() : nullptr,
                             groupTags != nullptr ? groupTags->count : 0);
    }

    // Applied after the effects, so group and tag volume do not change the level that the chain
    // receives. Envelope, velocity, zone volume and the pans are already in the signal by then.
    applyGroupVolume (numSamples);
    routeOutputs (target, startSample, numSamples);

    // Stopping clears the zone and its state, so it must wait until the outputs are routed.
    if (ended || envelopeEnded)
        stopNote (false);
}

void VQWavePlayer::computeIncrementsAndGains (int blockStart, int numSamples, const VQModulationData* modulation,
                                              const VQSampleTag* const* tags, int numTags) noexcept
{
    const auto& settings = state->settings;
    auto& instrument = sampler.getInstrument();
    const auto* group = zone->getGroup();
    std::optional<VQSharedSnapshot<VQGroup::Tags>::Reader> groupTags;
    if (group != nullptr)
        groupTags.emplace (group->getTags());
    const auto* tagsOfGroup = groupTags.has_value() ? groupTags->get() : nullptr;
    const int* groupTagIndices = tagsOfGroup != nullptr ? tagsOfGroup->indices.data() : nullptr;
    const int groupTagCount = tagsOfGroup != nullptr ? tagsOfGroup->count : 0;
    const int groupIndex = group != nullptr ? group->getIndex() : -1;

    const auto& sine = sampler.getSineTable();
    const auto* sineData = sine.getReadPointer (0);
    // The last table entry is not counted in the period: a table of 1025 entries is indexed as
    // 1024 points, which puts centre pan at entry 128.
    const auto sinePoints = sine.getNumSamples() - 1;

    // Tag volumes do not change within a block.
    float tagVolume = 1.0f;
    // Volumes multiply, so two tags at 0.5 give 0.25. A tag index outside the given array, or one
    // with a null entry, leaves the volume unchanged.
    for (auto tag : settings.tags)
        if (juce::isPositiveAndBelow (tag, numTags) && tags[tag] != nullptr)
            tagVolume *= tags[tag]->getVolume();

    // Read once per call, so a tuning change is heard from the next chunk on.
    const auto target = (double) tuning.getAdjustedNote (note);

    for (int offset = 0; offset < numSamples;)
    {
        // Two grids of 64 meet here. Modulation records sit at multiples of 64 from the block's
        // start, whatever stretch of it this call renders. The note's own steps (envelope level,
        // glide) sit at multiples of 64 from the note's start, so a note sounds the same at any
        // host block size; a ramp target that did not change does not restart its ramp.
        const auto absolute = blockStart + offset;
        const auto subBlock = absolute / subBlockSize;
        const auto notePosition = framesPlayed + offset;
        const auto noteStepOffset = (int) (notePosition % subBlockSize);
        // The piece ends at whichever comes first: the end of the chunk, the next modulation
        // record or the next note step. If the note is 40 samples old at block start, the first
        // piece is 24 samples long, reaching the note step, and the second is 40, reaching the
        // record at 64.
        const auto length =
            juce::jmin (numSamples - offset, (subBlock + 1) * subBlockSize - absolute, subBlockSize - noteStepOffset);
        const auto* records = VQModulationReader::subBlockFor (modulation, subBlock, true);

        if (noteStepOffset == 0 && ampEnvEnabled)
        {
            if (envelope.getStage() == EnvelopeStage::idle)
            {
                // The envelope ended in the step before: the note ends here, at the same sample
                // whatever the block size.
                envelopeEnded = true;
                // Zero increments hold the read position and zero gains let the interpolator skip
                // reading, so the rest of the chunk is silent. renderChunk stops the note once
                // that silence is routed.
                juce::FloatVectorOperations::fill (increments.data() + offset, 0.0f, numSamples - offset);
                for (auto* gains : { &leftGains, &rightGains, &groupGains })
                    juce::FloatVectorOperations::fill (gains->data() + offset, 0.0f, numSamples - offset);
                return;
            }
            // Sampled at the start of a note step and kept for all its pieces; the gain ramps
            // smooth the jump between steps.
            stepLevel = juce::jmin (1.0f, envelope.getValue());
        }
        // The envelope still advances by every sample, although its value is used once per step,
        // so its stages keep their length in samples.
        if (ampEnvEnabled)
            for (int i = 0; i < length; ++i)
                envelope.getNextSample();
        const auto level = ampEnvEnabled ? stepLevel : 1.0f;

        // Measured from the start of the note step, not of this piece, so a step split by a record
        // keeps one pitch. At note position 100 the step offset is 36 and the elapsed time is 64
        // samples.
        const auto elapsed = (double) (notePosition - noteStepOffset) / sampleRate;
        const auto sounding = VQPlaybackMath::glideNote (previousNote, target, glideTime, elapsed);
        const auto increment =
            VQPlaybackMath::increment (zone->getPitchOffset (*state, records), sounding, pitchBend, settings.rootNote,
                                       settings.pitchKeyTrack, fileSampleRate, sampleRate);

        const auto globalPan =
            (float) VQModulationReader::instrumentValue (records, BindingParameter::pan, instrument.getGlobalPan());
        const auto groupPan =
            group != nullptr ? (float) VQModulationReader::groupValue (records, BindingParameter::pan, groupIndex,
                                                                       groupTagIndices, groupTagCount, group->getPan())
                             : 0.0f;
        // The three pans multiply per side. With all of them centred, each side gets about 0.707
        // cubed, or 0.354.
        const auto pan = [&] (bool right)
        {
            return VQPlaybackMath::panGain (sineData, sinePoints, globalPan, right) *
                   VQPlaybackMath::panGain (sineData, sinePoints, groupPan, right) *
                   VQPlaybackMath::panGain (sineData, sinePoints, settings.pan, right);
        };
        leftGain.setTargetValue (pan (false) * level * velocityGainLeft * settings.volume);
        rightGain.setTargetValue (pan (true) * level * velocityGainRight * settings.volume);

        auto groupVolume = 1.0f;
        if (group != nullptr)
            groupVolume = (float) VQModulationReader::groupValue (records, BindingParameter::ampVolume, groupIndex,
                                                                  groupTagIndices, groupTagCount,
                                                                  (double) group->getVolume() * group->getModVolume());
        groupGain.setTargetValue (groupVolume * tagVolume);

        juce::FloatVectorOperations::fill (increments.data() + offset, increment, length);
        fillRamp (leftGain, leftGains.data() + offset, length);
        fillRamp (rightGain, rightGains.data() + offset, length);
        fillRamp (groupGain, groupGains.data() + offset, length);
        offset += length;
    }
}

int VQWavePlayer::renderFromMemory (int numSamples) noexcept
{
    auto* left = chainBuffer.getWritePointer (0);
    auto* right = chainBuffer.getWritePointer (1);

    // This handle stays in scope until the interpolator returns, as the channel pointers below
    // come from it.
    const auto memory = state->file->memory();
    if (! memory || memory->getNumChannels() == 0 || memory->getNumSamples() <= VQWaveCacheFile::memoryPaddingFrames)
    {
        // The file is not held in memory (it did not open, or memory ran out): silence, not a read
        // from an empty buffer.
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        return 0;
    }

    const auto heldFrames = memory->getNumSamples();
    // A mono file serves its one channel for both sides. The frame count includes the padding, so
    // an interpolation partner just past the last playable frame can still be read.
    const VQSampleFrames frames{ memory->getReadPointer (0),
                                 memory->getReadPointer (memory->getNumChannels() > 1 ? 1 : 0),
                                 (juce::int64) heldFrames };
    const auto& settings = state->settings;
    // The zone end is limited to the real audio. If the padding were 4 frames, a buffer of 1004
    // would allow 999 as the last frame.
    const auto lastFrame = juce::jmin ((juce::int64) state->getEffectiveEnd(),
                                       (juce::int64) (heldFrames - VQWaveCacheFile::memoryPaddingFrames - 1));
    const auto geometry =
        VQLoopGeometry::make (lastFrame, settings.loopEnabled, settings.loopStart, settings.loopEnd,
                              settings.loopCrossfade, settings.crossfadeMode == CrossfadeMode::linear);

    return VQSampleInterpolator::renderFromMemory (frames, geometry, memoryPosition, increments.data(),
                                                   leftGains.data(), rightGains.data(), left, right, numSamples);
}

int VQWavePlayer::renderStreaming (int numSamples, bool& reachedEnd) noexcept
{
    auto* left = chainBuffer.getWritePointer (0);
    auto* right = chainBuffer.getWritePointer (1);
    // Returning 0 with a cleared buffer makes renderChunk end the note after this silent chunk.
    if (currentStream == nullptr || ! loader.isActive())
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        return 0;
    }

    const auto first = (juce::int64) std::floor (streamPosition);
    // Starts from the fraction so that the sum counts frames from first. At position 10.5 with
    // four increments of 1.5 the span is 6.5, so the window needs 6 frames plus the held ones.
    auto span = streamPosition - (double) first;
    for (int i = 0; i < numSamples; ++i)
        span += (double) increments[(size_t) i];

    // The window ends 5 frames past the last position, so the next block starts inside the frames
    // the loader carries over.
    const bool looping = state->settings.loopEnabled;
    const auto endLimit = (juce::int64) state->getEffectiveEnd();
    auto windowFrames = (juce::int64) std::floor (span) + VQSampleLoader::heldFrameCount;
    if (! looping && first + windowFrames > endLimit)
    {
        // The end frame itself is included: with first at 990 and the limit at 999, the window
        // holds 10 frames.
        windowFrames = endLimit - first + 1;
        reachedEnd = true;
    }
    // One block never reads more than 32 source frames per sample, plus the interpolation partner
    // and the frames carried over from the block before.
    windowFrames = juce::jlimit ((juce::int64) 0, (juce::int64) windowFramesFor (blockSize), windowFrames);

    // Frames past the window read as silence, so nothing needs clearing here.
    const auto window = loader.window (first, (int) windowFrames);
    const VQSampleFrames frames{ window.left, window.right, window.numFrames };
    // A looping zone passes -1 because its stream frames are already unrolled: the position keeps
    // growing past the loop end instead of jumping back.
    return VQSampleInterpolator::renderFromWindow (frames, first, looping ? -1 : endLimit, streamPosition,
                                                   increments.data(), leftGains.data(), rightGains.data(), left, right,
                                                   numSamples);
}

void VQWavePlayer::applyGroupVolume (int numSamples) noexcept
{
    // Chunks have at least one sample, so the first gain exists. The scan stops at the first
    // difference, and a settled gain of exactly 1 leaves the buffer untouched.
    const auto first = groupGains[0];
    bool constant = true;
    for (int i = 1; i < numSamples && constant; ++i)
        constant = juce::exactlyEqual (groupGains[(size_t) i], first);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = chainBuffer.getWritePointer (ch);
        if (! constant)
            juce::FloatVectorOperations::multiply (data, groupGains.data(), numSamples);
        else if (! juce::exactlyEqual (first, 1.0f))
            juce::FloatVectorOperations::multiply (data, first, numSamples);
    }
}

void VQWavePlayer::routeOutputs (const VQRenderTarget& target, int startSample, int numSamples) noexcept
{
    const auto& settings = state->settings;
    // Outputs are numbered from 1. Each one reads the same finished chunk at its own volume, and
    // the call gets two start positions, one with the target's output offset and one without it.
    for (int k = 1; k <= VQZoneSettings::numOutputs; ++k)
        VQOutputRouting::routePlayerOutput (chainBuffer.getReadPointer (0), chainBuffer.getReadPointer (1), numSamples,
                                            target.outputOffset + startSample, startSample,
                                            settings.getOutputTarget (k), settings.getOutputVolume (k), target.output,
                                            target.buses);
}
