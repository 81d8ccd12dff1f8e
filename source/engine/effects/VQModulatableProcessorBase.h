#pragma once
#include "engine/effects/VQProcessorBase.h"
#include "engine/modulation/VQModulationData.h"
#include "instrument/VQBindingCodes.h"
#include "instrument/VQEffectSetting.h"

#include <atomic>
#include <initializer_list>
#include <memory>

// Where a chain stands, as its modulation records address it: the binding level (group, bus or
// instrument), the chain's group index (-1 for bus and instrument chains), the slot's index and the
// group's tags. Tags are borrowed from the chain for the length of one block.
struct VQEffectScope
{
    int level = 0;
    int groupIndex = -1;
    int effectIndex = -1;
    const int* tags = nullptr;
    int tagCount = 0;
};

// An effect bound to one effect setting, processed in sub-blocks of at most 64 samples so that the
// block's modulation records reach it once per sub-block.
//
// Threads: setEffectSetting and the setting's callbacks (hence updateFromSetting) run on the thread
// that edits the preset tree, normally the message thread. updateFromSetting stores the setting's
// values in the effect's own atomics and never touches DSP state; the audio thread picks a change up
// at the next sub-block start through adoptSettings, which is the only place settings reach the DSP.
// prepareToPlay and destruction happen off the audio thread while no block runs the processor;
// process, reset, adoptSettings, applyModulation and processRange run on the audio thread and never
// allocate.
class VQModulatableProcessorBase : public VQProcessorBase, public VQEffectSetting::Listener
{
public:
    static constexpr int samplesPerSubBlock = VQModulationData::samplesPerSubBlock;

    VQModulatableProcessorBase();
    ~VQModulatableProcessorBase() override;

    // Message thread
    void setEffectSetting (std::shared_ptr<VQEffectSetting> newSetting);
    void effectSettingChanged (VQEffectSetting& changed) override;
    [[nodiscard]] const std::shared_ptr<VQEffectSetting>& getEffectSetting() const noexcept { return setting; }
    void setDisableWhenNotInUse (bool shouldDisable) noexcept { disableWhenNotInUse.store (shouldDisable); }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }

    [[nodiscard]] bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    [[nodiscard]] bool isDisabledWhenNotInUse() const noexcept
    {
        return disableWhenNotInUse.load (std::memory_order_relaxed);
    }

    // Audio thread: the chain's entry, once per block. Without records addressed to this effect the
    // block is processed in one piece.
    void processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                const VQModulationData* modulation, const VQEffectScope& scope) noexcept;

    // Audio thread: adopts a pending setting change now (a note start); true when one was adopted.
    bool adoptPendingSettings() noexcept;

    // Audio thread: a binding fired by MIDI sets one parameter now, as the effect's element reads
    // that attribute (ENABLED: non-zero is on); the next sub-block adopts it. Its tree write, made
    // later on the message thread, brings the setting to the same value. A parameter the effect
    // does not take from bindings of its type is ignored.
    void setParameterNow (BindingParameter parameter, float value) noexcept;

    virtual bool supportsMonoOutput() const noexcept = 0;
    virtual bool hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept = 0;

    // juce::AudioProcessor; the effect's own prepareToPlay and reset must not throw either.
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) noexcept override {}
    void releaseResources() noexcept override {}
    void reset() noexcept override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    static constexpr int channelCount = 2; // channels past the second are left untouched

protected:
    // Message thread: copy every field the effect uses from the setting into the effect's atomics.
    // The base then marks the values changed so the audio thread adopts them.
    virtual void updateFromSetting (const VQEffectSetting::Parameters& parameters) = 0;

    // Audio thread: stores one parameter in the effect's atomics with the limits updateFromSetting
    // applies; false when bindings of this effect's type have no such parameter.
    virtual bool storeParameter (BindingParameter, float) noexcept { return false; }

    // Audio thread: push the stored values into the DSP (sub-block start after a setting change, and
    // by the effect itself after prepareToPlay).
    virtual void adoptSettings() noexcept = 0;

    // Audio thread: the records of one sub-block (nullptr: none) change the running values, which
    // start from the stored setting values, and reach the DSP for the samples that follow.
    virtual void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept = 0;

    // Audio thread: process samples start .. start + count - 1 in place.
    virtual void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept = 0;

    // For the effects' hasModulation and applyModulation.
    [[nodiscard]] static bool isAnyModulated (const VQModulationData& modulation, const VQEffectScope& scope,
                                              std::initializer_list<BindingParameter> parameters) noexcept;
    [[nodiscard]] static float modulatedValue (const VQModulationData::SubBlock* records, const VQEffectScope& scope,
                                               BindingParameter parameter, double storedValue) noexcept;

private:
    void bumpSettingsVersion() noexcept { settingsVersion.fetch_add (1, std::memory_order_release); }

    std::atomic<bool> enabled{ true };
    std::atomic<bool> disableWhenNotInUse{ false };
    std::shared_ptr<VQEffectSetting> setting;
    std::atomic<uint32_t> settingsVersion{ 1 };
    uint32_t adoptedVersion = 0; // audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQModulatableProcessorBase)
};
