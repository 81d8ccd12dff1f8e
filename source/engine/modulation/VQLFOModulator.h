#pragma once
#include "engine/modulation/VQModulator.h"
#include "engine/modulation/VQOscillator.h"

#include <array>

class VQLFOWavetables;

// A low-frequency oscillator: sine, saw or square at `frequency` Hz, output -1..1 times `modAmount`.
//
// An oscillator of each shape is built with the source (they share the wavetables), so a new `shape`
// is only an index the audio thread switches to at its next applySettings(), starting that
// oscillator afresh; a MIDI binding can change it at once. Writing the shape in use again keeps the
// running oscillator and its phase.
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

    // Audio thread
    void applySettings() noexcept override;
    void start() noexcept override { reset(); }
    void reset() noexcept override;
    float advance() noexcept override;
    float getOutput() const noexcept override { return modAmount.load (std::memory_order_relaxed) * value; }
    void skip (int numSamples) noexcept override;
    // Frequency, amount and shape (a Shape's number).
    void setSettingNow (BindingParameter parameter, float value) noexcept override;
    // The oscillator in use (the audio thread's; tests compare it across rebuilds).
    [[nodiscard]] const VQOscillator* getOscillator() const noexcept { return oscillator; }
    // The shape a binding's value names: "saw" and "square" by name, anything else sine.
    [[nodiscard]] static Shape shapeFromValue (const juce::var& value) noexcept;

private:
    void readProperty (const juce::Identifier& property) override;
    [[nodiscard]] std::vector<juce::Identifier> getPropertyNames() const override;
    void setShape (const juce::String& text);

    const VQLFOWavetables& wavetables;
    Shape shape = Shape::none; // message thread: the shape last handed over
    std::atomic<float> frequency{ 10.0f };
    std::atomic<double> sampleRate{ 44100.0 };

    std::atomic<int> shapeInUse{ (int) Shape::sine };
    std::array<std::unique_ptr<VQOscillator>, 3> oscillators; // sine, square, saw; built once

    // Audio thread
    VQOscillator* oscillator = nullptr;
    int appliedShape = (int) Shape::none;
    float appliedFrequency = 0.0f;
    double appliedSampleRate = 0.0;
    float value = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQLFOModulator)
};
