#pragma once
#include "engine/voices/VQWavePlayer.h"
#include "instrument/VQOutputTarget.h"

#include <array>
#include <memory>
#include <vector>

class VQAudioBusSetting;
struct VQGroupChainSet;
class VQSampleTag;

// What the audio thread reads that the message thread rebuilds: the wave-player pool, the
// instrument's tags (with a counter each for the voice limits of a note start) and the bus settings
// the output routing reads. Built whole on the message thread, published through the sampler's
// snapshot slot, adopted at the top of a block and freed on the message thread once the audio
// thread has let go of it. Nothing in it changes after publishing except the tag counters, which
// only the audio thread touches.
struct VQEngineSnapshot
{
    std::vector<VQWavePlayer::Ptr> playerOwners; // keep the players alive while a snapshot lists them
    std::vector<VQWavePlayer*> players;          // the pool, in player-number order

    // Non-const: bindings fired by MIDI set a tag's or a bus's volume through its atomics.
    std::vector<VQSampleTag*> tags;     // owned by the instrument until the sampler drops them
    std::unique_ptr<int[]> tagCounters; // audio thread scratch, one per tag

    std::vector<std::shared_ptr<VQAudioBusSetting>> busOwners;
    std::array<VQAudioBusSetting*, VQOutputTarget::numBuses> buses{};
    int numBuses = 0;

    // The group effect chains a note start takes its own from.
    std::shared_ptr<const VQGroupChainSet> groupChains;
};
