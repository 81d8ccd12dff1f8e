#pragma once
#include <juce_data_structures/juce_data_structures.h>

class VQInstrument;
class VQMPESampler;
class VQModulationData;

// The modulation sources of one scope (the sampler's global bank, or one voice's bank) and the
// records they write per 64-sample sub-block. Its owner sets the block size, builds it after a preset
// load or a preparation, sizes its record store by getNumBindings() and runs processGlobal each block.
//
// The sources (LFOs, envelopes, controllers, MPE inputs) are not part of the engine yet: until they
// are, a bank builds none, has no bindings and writes no records, but keeps the rate and block size
// its owner prepared it for. Built on its owner's thread; processGlobal runs on the audio thread.
class ModulatorBank
{
public:
    enum Scope : int
    {
        global = 0,
        voice = 1
    };

    ModulatorBank (VQMPESampler& owner, VQInstrument& instrument);
    ~ModulatorBank();

    void build (const juce::ValueTree& modulatorsElement, double sampleRate, int scope);
    // Prepares every source at a whole-hertz rate.
    void prepare (int wholeHzSampleRate);
    void clear(); // deletes every source

    void setBlockSize (int numSamples) noexcept { blockSize = numSamples; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] int getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] int getNumBindings() const noexcept { return 0; }
    [[nodiscard]] int getNumModulators() const noexcept { return 0; }

    // Audio thread
    void processGlobal (VQModulationData& data, int numSamples) noexcept;
    // A voice bank's sources follow its note: started when a note or controller start begins, released
    // at its note-off. With no sources yet there is nothing to start or release.
    void startSources() noexcept {}
    void releaseSources() noexcept {}
    // A voice's note feeds its MPE sources: 14-bit timbre and pressure, 8192 until set.
    void setMPEInputs (int timbre14Bit, int pressure14Bit) noexcept
    {
        timbre = timbre14Bit;
        pressure = pressure14Bit;
    }
    [[nodiscard]] int getTimbre() const noexcept { return timbre; }
    [[nodiscard]] int getPressure() const noexcept { return pressure; }

private:
    VQMPESampler& owner;
    VQInstrument& instrument;
    int timbre = 8192;
    int pressure = 8192;
    int sampleRate = 0;
    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorBank)
};
