#pragma once

// How a note's velocity sets the cutoff or resonance of a filter in its group's effects when a
// velocity binding asks for it. A binding written for a 0..1 range gets a musical response curve
// in place of its own translation; the binding itself is never changed, so the same shared binding
// reads the same on every thread and every note. Stateless; audio thread; never allocates.
class VQVelocityFilterTables
{
public:
    enum class FilterKind
    {
        stateVariable,
        onePoleLowpass
    };

    // What a velocity binding's own translation gives for inputs 0, 1 and the velocity.
    struct BindingResponse
    {
        double atZero = 0.0;
        double atOne = 1.0;
        double atVelocity = 0.0;
        bool isDefaultTranslation = true;
    };

    // Cutoff in Hz for velocity 0..1, limited to 60 .. highestHz. A binding whose translation of 0
    // is at least 0 and of 1 at most 1.01 (a 0..1 binding) reads the kind's table instead of its own.
    [[nodiscard]] static double cutoffHz (FilterKind kind, const BindingResponse& binding, double velocity,
                                          double highestHz) noexcept;

    // Resonance for velocity 0..1, limited to 0.01..5. A binding with the default translation reads a
    // straight line from 0.00001 to 5 instead.
    [[nodiscard]] static double resonance (const BindingResponse& binding, double velocity) noexcept;

    // The response tables themselves: linear interpolation through their points.
    [[nodiscard]] static double tableCutoffHz (FilterKind kind, double velocity) noexcept;
};
