#pragma once
#include "engine/zones/VQVelocityFilterTables.h"
#include "foundation/VQSnapshotSlot.h"
#include "instrument/VQBindingCodes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class VQEffectSetting;
class VQModulatableProcessorBase;
class VQModulationData;
class VQTempoManager;

// Up to 16 effect processors run in order over one bus's or one note's signal, each built from an
// effect setting.
//
// Threads: rebuild, prepare and the other writers run on the message thread (prepare also on the
// host's preparation thread, with rendering stopped). A rebuild builds the new processor list off
// the audio thread, keeping the processor of a slot whose kind stays (its state, its tail), and
// publishes the list whole; the audio thread adopts it at the start of its next process and the
// list it let go of is freed by the writer. The audio thread takes no lock and frees nothing.
// Processors are shared between the published lists, so the last one to go is always released by
// the writer.
class VQEffectsChain
{
public:
    static constexpr int maxEffects = 16;

    // One rebuild's processors, slot i rendering setting i; empty slots pass the signal on.
    struct Stages
    {
        std::array<std::shared_ptr<VQModulatableProcessorBase>, maxEffects> processors;
        int activeCount = 0;
    };

    explicit VQEffectsChain (VQTempoManager& tempo);
    ~VQEffectsChain();

    // Message thread
    void rebuild (const std::vector<std::shared_ptr<VQEffectSetting>>& settings);
    // Rendering stopped. Nothing happens unless forced or one of the three values changed;
    // processors always run two channels.
    void prepare (double sampleRate, int blockSize, int numChannels, bool force);
    void deleteProcessors();
    void setDisableEffectsWhenNotInUse (bool shouldDisable);
    // Frees what the audio thread let go of (also done by every rebuild).
    void collectGarbage() { published.collectGarbage(); }
    // The latest build as the writer sees it.
    [[nodiscard]] VQModulatableProcessorBase* getProcessor (int index) const noexcept;
    [[nodiscard]] int getNumProcessors() const noexcept { return latest.activeCount; }

    // Audio thread. Runs every processor in slot order with the block's modulation records; a bus
    // chain (groupIndex < 0) answers to instrument-level records, a group chain to group-level
    // records of its group index or tags. Slot i is effect index i.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const VQModulationData* modulation,
                  int groupIndex = -1, const int* tags = nullptr, int tagCount = 0) noexcept;
    void reset() noexcept;
    // A note starts on this chain: the newest build and settings, with cleared state.
    void beginNote() noexcept;
    // A velocity binding on slot effectIndex sets the note's cutoff or resonance of the filter
    // there (state-variable or one-pole); other slots and parameters are left alone.
    void applyVelocityToFilter (int effectIndex, BindingParameter parameter,
                                const VQVelocityFilterTables::BindingResponse& binding, double velocity) noexcept;
    [[nodiscard]] const Stages* getAudioStages() const noexcept { return published.current(); }

    [[nodiscard]] bool isPrepared() const noexcept { return prepared; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    [[nodiscard]] bool getDisableEffectsWhenNotInUse() const noexcept { return disableEffectsWhenNotInUse; }

private:
    void publishLatest();

    VQTempoManager& tempoManager;
    Stages latest; // writer's copy of what was published last
    VQSnapshotSlot<Stages> published;
    bool prepared = false;
    double sampleRate = 0.0;
    int blockSize = 0;
    int numChannels = 2;
    bool disableEffectsWhenNotInUse = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQEffectsChain)
};
