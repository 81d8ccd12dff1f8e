#pragma once
#include "engine/modulation/VQModulator.h"
#include "engine/modulation/VQOscillator.h"

class VQLFOWavetables;

// A low-frequency oscillator: sine, saw or square at `frequency` Hz, output -1..1 times `modAmount`.
//
// A new `shape` builds its oscillator on the message thread and hands it to the audio thread, which
// takes it over at its next applySettings() and hands the old one back; the message thread frees it.
// Writing the shape in use again keeps the running oscillator and its phase.
class VQLFOModulator final : public VQModulator
{
public:
    enum class Shape : int
    {
        none = 0,
        sine = 1,
        square = 2,
        saw = 3
    };

    VQLFOModulator (const VQLFOWavetables& tables, VQInstrument& instrument, juce::ValueTree element);
    ~VQLFOModulator() override;

    // Message thread
    void prepare (double sampleRate) override;
    [[nodiscard]] Shape getShape() const noexcept { return shape; }
    // Frees an oscillator the audio thread has let go of.
    void collectGarbage();

    // Audio thread
    void applySettings() noexcept override;
    void start() noexcept override { reset(); }
    void reset() noexcept override;
    float advance() noexcept override;
    float getOutput() const noexcept override { return modAmount.load (std::memory_order_relaxed) * value; }
    void skip (int numSamples) noexcept override;
    // Frequency and amount; a new shape needs an oscillator built, which waits for the tree write.
    void setSettingNow (BindingParameter parameter, float value) noexcept override;
    // The oscillator in use (the audio thread's; tests compare it across rebuilds).
    [[nodiscard]] const VQOscillator* getOscillator() const noexcept { return oscillator.get(); }

private:
    void readProperty (const juce::Identifier& property) override;
    [[nodiscard]] std::vector<juce::Identifier> getPropertyNames() const override;
    void setShape (const juce::String& text);

    const VQLFOWavetables& wavetables;
    Shape shape = Shape::none; // message thread: the shape last handed over
    std::atomic<float> frequency{ 10.0f };
    std::atomic<double> sampleRate{ 44100.0 };

    std::atomic<VQOscillator*> pendingOscillator{ nullptr }; // message thread -> audio thread
    std::atomic<VQOscillator*> retiredOscillator{ nullptr }; // audio thread -> message thread

    // Audio thread
    std::unique_ptr<VQOscillator> oscillator;
    float appliedFrequency = 0.0f;
    double appliedSampleRate = 0.0;
    float value = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQLFOModulator)
};
