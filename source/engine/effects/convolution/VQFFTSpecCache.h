#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

// Prepared real-input FFTs of every power-of-two length 2 .. 2^highestOrder, single precision, over
// FFTW. All planning and allocation happens in the constructor, so forward and inverse allocate
// nothing and may run on the audio thread. Each order has one set of buffers: one cache must not run
// two transforms of the same order at once (every FFT wrapper owns its own cache).
//
// Spectra are interleaved complex values, bins 0 .. N/2 (N + 2 floats); neither direction scales.
class VQFFTSpecCache
{
public:
    static constexpr int defaultHighestOrder = 15;
    static constexpr int maxOrders = 31;

    // Orders 1 .. highestOrder (clamped to 1 .. maxOrders - 1). Planning is serialised process-wide:
    // FFTW's planner is not thread-safe; executing prepared plans is.
    explicit VQFFTSpecCache (int highestOrder = defaultHighestOrder);
    ~VQFFTSpecCache();

    // log2 (size) when size is a power of two with a prepared order, else -1.
    [[nodiscard]] int getOrder (size_t size) const noexcept;

    // Any thread that owns the cache. Return false (and touch nothing) for a length without a
    // prepared order.
    bool forward (size_t size, const float* input, float* spectrum) noexcept;
    bool inverse (size_t size, const float* spectrum, float* output) noexcept;

private:
    struct Order;
    [[nodiscard]] Order* prepared (size_t size) const noexcept;
    std::array<Order*, maxOrders> orders{};

    JUCE_DECLARE_NON_COPYABLE (VQFFTSpecCache)
};
