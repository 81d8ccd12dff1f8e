#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include "foundation/VQSnapshotSlot.h"
#include "instrument/VQBindingCodes.h"

#include <memory>
#include <vector>

class VQInstrument;
class VQLFOWavetables;
class VQModulationData;
class VQModulationTargets;
class VQModulator;

// The modulation sources of one scope (the sampler's global bank, or one voice's bank) and the
// records they write per 64-sample sub-block.
//
// Message thread: build() makes or reuses a source per child of the `modulators` element in the
// bank's scope (a child whose position and type did not change keeps its source and its running
// state), then publish() hands the sources, the record store sized for them and the preset's target
// table (setTargets) to the audio thread as one object. The audio thread adopts it at the top of a block (adopt), so it
// never sees a list or a store being changed; what it lets go of is freed on the message thread (publish,
// collectGarbage). Audio thread: adopt, process, startSources, releaseSources, setMPEInputs.
class ModulatorBank
{
public:
    enum Scope : int
    {
        global = 0,
        voice = 1
    };

    // controllerValues: the sampler's 128 controller values, read on the audio thread.
    ModulatorBank (const VQLFOWavetables& wavetables, const int* controllerValues, VQInstrument& instrument);
    ~ModulatorBank();

    // Message thread
    void build (const juce::ValueTree& modulatorsElement, double sampleRate, int scope);
    // Hands the sources to the audio thread with a store of numSubBlocks x capacity records; the
    // store handed over before is kept when its sizes match. Returns the store.
    const std::shared_ptr<VQModulationData>& publish (int numSubBlocks, int capacity);
    // Prepares every source at a whole-hertz rate.
    void prepare (int wholeHzSampleRate);
    void clear(); // no sources; takes effect at the next publish
    // The table every source numbers its records' targets in; republishes when a store was published.
    void setTargets (std::shared_ptr<const VQModulationTargets> table);
    [[nodiscard]] const std::shared_ptr<const VQModulationTargets>& getTargets() const noexcept { return targets; }
    // Adds the targets of every source's bindings to the table.
    void collectTargets (VQModulationTargets& table) const;
    // Frees what the audio thread has let go of.
    void collectGarbage();

    void setBlockSize (int numSamples) noexcept { blockSize = numSamples; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] int getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] int getNumBindings() const noexcept;
    [[nodiscard]] int getNumModulators() const noexcept { return (int) sources.size(); }
    [[nodiscard]] VQModulator* getModulator (int index) const noexcept;

    // Audio thread
    // Takes over what was published last and returns its store (nullptr before the first publish).
    VQModulationData* adopt() noexcept;
    [[nodiscard]] const std::shared_ptr<VQModulationData>& getAdoptedData() const noexcept;
    // Runs every source over numSamples samples and writes the records of each sub-block it
    // touches. Sub-blocks are counted from the start of the block piece: a stretch that starts at
    // startSample writes its first records into sub-block startSample / 64.
    void process (VQModulationData& data, int startSample, int numSamples) noexcept;
    void processGlobal (VQModulationData& data, int numSamples) noexcept { process (data, 0, numSamples); }
    // A voice bank's sources follow its note: started when a note or controller start begins,
    // released at its note-off.
    void startSources() noexcept;
    void releaseSources() noexcept;
    // A voice's note feeds its MPE sources: 14-bit timbre and pressure, 8192 until set.
    void setMPEInputs (int timbre14Bit, int pressure14Bit) noexcept
    {
        timbre = timbre14Bit;
        pressure = pressure14Bit;
    }
    // Sets a setting of the source made from the child of `modulators` at that position, if this
    // bank runs one (a binding fired by MIDI acts before its tree write arrives).
    void setSettingNow (int elementPosition, BindingParameter parameter, float value) noexcept;
    [[nodiscard]] int getTimbre() const noexcept { return timbre; }
    [[nodiscard]] int getPressure() const noexcept { return pressure; }

private:
    using Sources = std::vector<std::shared_ptr<VQModulator>>;
    struct Published
    {
        Sources sources;
        std::shared_ptr<VQModulationData> data;
        std::shared_ptr<const VQModulationTargets> targets; // what data's records count in
        std::vector<int> elementPositions;                  // of each source among the children of `modulators`
    };

    [[nodiscard]] std::shared_ptr<VQModulator> makeSource (const juce::ValueTree& child) const;
    const Published* adoptPublished() noexcept;

    const VQLFOWavetables& wavetables;
    const int* controllerValues;
    VQInstrument& instrument;
    Sources sources;                                    // message thread
    std::vector<int> elementPositions;                  // message thread, one per source
    std::shared_ptr<VQModulationData> store;            // message thread: the store published last
    std::shared_ptr<const VQModulationTargets> targets; // message thread
    VQSnapshotSlot<Published> published;
    int timbre = 8192;
    int pressure = 8192;
    int sampleRate = 0;
    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorBank)
};
