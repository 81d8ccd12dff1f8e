#include "foundation/VQShapingTables.h"

#include <cmath>

namespace VQShapingTables
{
namespace
{
    constexpr size_t numPoints = 1024;
}

const juce::dsp::LookupTableTransform<float>& tanhTable() noexcept
{
    static const juce::dsp::LookupTableTransform<float> table ([] (float x) { return std::tanh (x); }, -20.0f, 20.0f,
                                                               numPoints);
    return table;
}

const juce::dsp::LookupTableTransform<float>& atanhTable() noexcept
{
    static const juce::dsp::LookupTableTransform<float> table ([] (float x) { return std::atanh (x); }, 0.001f, 0.999f,
                                                               numPoints);
    return table;
}

namespace
{
    // Build both before main() so the first note on the audio thread never pays for (or allocates) them.
    [[maybe_unused]] const bool builtAtStartUp = (tanhTable(), atanhTable(), true);
} // namespace
} // namespace VQShapingTables
