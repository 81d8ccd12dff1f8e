#pragma once
#include <juce_core/juce_core.h>

#include <atomic>

// The user's curves for MPE timbre and pressure: an exponent set by a sensitivity of -100 .. 100
// (0 is linear) and an output range. The processor owns one; the settings page writes the values on
// the message thread while voices map every note's timbre and pressure on the audio thread, hence
// the atomics. The maps neither allocate nor lock.
class VQMPECurveSettings
{
public:
    VQMPECurveSettings();

    // 0 .. 1 in; min + (max - min) * value^exponent out.
    [[nodiscard]] float mapTimbre (float value) const noexcept;
    [[nodiscard]] float mapPressure (float value) const noexcept;
    // 0 .. 16383 in and out, rounded to the nearest step (halves to even).
    [[nodiscard]] int mapTimbre14Bit (int value) const noexcept;
    [[nodiscard]] int mapPressure14Bit (int value) const noexcept;

    std::atomic<float> timbreSensitivity{ 0.0f };   // -100 .. 100
    std::atomic<float> pressureSensitivity{ 0.0f }; // -100 .. 100
    std::atomic<float> timbreMin{ 0.0f };           // 0 .. 1
    std::atomic<float> timbreMax{ 1.0f };           // 0 .. 1
    std::atomic<float> pressureMin{ 0.0f };         // 0 .. 1
    std::atomic<float> pressureMax{ 1.0f };         // 0 .. 1

    // Exponent 0.001 .. 20, skewed so that the middle (sensitivity 0) is 1.
    const juce::NormalisableRange<double> exponentRange;

private:
    struct Curve
    {
        double exponent, low, high;
    };

    [[nodiscard]] Curve makeCurve (const std::atomic<float>& sensitivity, const std::atomic<float>& low,
                                   const std::atomic<float>& high) const noexcept;
    [[nodiscard]] static double apply (const Curve& curve, double x) noexcept;
    [[nodiscard]] static int apply14Bit (const Curve& curve, int value) noexcept;
};
