#pragma once
#include <juce_dsp/juce_dsp.h>

// Two process-wide lookup tables for curve shaping, so per-note code avoids transcendental calls.
// Built during static initialisation and read-only afterwards: any thread, the audio thread
// included, may evaluate them without locks. Calling a table (operator()) clamps the input to the
// table's range and interpolates linearly between its 1024 points.
namespace VQShapingTables
{
// tanh over -20 .. 20
const juce::dsp::LookupTableTransform<float>& tanhTable() noexcept;

// atanh over 0.001 .. 0.999; the clamping keeps every result finite (about 0.001 .. 3.8)
const juce::dsp::LookupTableTransform<float>& atanhTable() noexcept;
} // namespace VQShapingTables
