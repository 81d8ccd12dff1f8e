/*
 * Runs real FFTs through FFTW plans made in advance, one Order per power of two, found by the
 * logarithm of the length. A transform copies the caller's data into the order's own array,
 * executes the plan and copies the result out. Making and destroying plans takes a process-wide
 * lock; forward and inverse take none.
 */
#include "engine/effects/convolution/VQFFTSpecCache.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

namespace
{
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

// The plans run on buffers of their own: FFTW's SIMD plans depend on the alignment of the arrays they
// were made for, and callers' arrays have none promised.
struct VQFFTSpecCache::Order
{
    explicit Order (size_t n)
        : size (n)
        , real (fftwf_alloc_real (n))
        , complex (fftwf_alloc_complex (n / 2 + 1))
    {
        std::memset (real, 0, n * sizeof (float));
        std::memset (complex, 0, (n / 2 + 1) * sizeof (fftwf_complex));
        const std::scoped_lock planning (plannerLock());
        forwardPlan = fftwf_plan_dft_r2c_1d ((int) n, real, complex, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d ((int) n, complex, real, FFTW_ESTIMATE);
    }

    ~Order()
    {
        {
            // Destroying a plan touches the planner's shared state as well, so it needs the same
            // lock. The arrays go afterwards, once no plan refers to them.
            const std::scoped_lock planning (plannerLock());
            if (forwardPlan != nullptr)
                fftwf_destroy_plan (forwardPlan);
            if (inversePlan != nullptr)
                fftwf_destroy_plan (inversePlan);
        }
        fftwf_free (complex);
        fftwf_free (real);
    }

    const size_t size;
    float* const real;
    fftwf_complex* const complex;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Order)
};

VQFFTSpecCache::VQFFTSpecCache (int highestOrder)
{
    // The highest possible order is 30, whose length 2^30 still fits the int that FFTW takes.
    highestOrder = juce::jlimit (1, maxOrders - 1, highestOrder);
    for (int k = 1; k <= highestOrder; ++k)
        orders[(size_t) k] = new Order ((size_t) 1 << k);
}

VQFFTSpecCache::~VQFFTSpecCache()
{
    for (auto* order : orders)
        delete order;
}

int VQFFTSpecCache::getOrder (size_t size) const noexcept
{
    // A power of two has a single bit set: 8 & 7 is 0, while 12 & 11 is 8. Length 1 is refused
    // because order 0 is never made.
    if (size < 2 || (size & (size - 1)) != 0)
        return -1;
    int k = 0;
    while (((size_t) 1 << k) < size)
        ++k;
    return k < maxOrders && orders[(size_t) k] != nullptr ? k : -1;
}

VQFFTSpecCache::Order* VQFFTSpecCache::prepared (size_t size) const noexcept
{
    const auto k = getOrder (size);
    return k >= 0 ? orders[(size_t) k] : nullptr;
}

bool VQFFTSpecCache::forward (size_t size, const float* input, float* spectrum) noexcept
{
    auto* order = prepared (size);
    // FFTW returns a null plan when it cannot make one; such a length counts as not prepared.
    if (order == nullptr || order->forwardPlan == nullptr)
        return false;
    std::memcpy (order->real, input, size * sizeof (float));
    fftwf_execute (order->forwardPlan);
    std::memcpy (spectrum, order->complex, (size / 2 + 1) * sizeof (fftwf_complex));
    return true;
}

bool VQFFTSpecCache::inverse (size_t size, const float* spectrum, float* output) noexcept
{
    auto* order = prepared (size);
    if (order == nullptr || order->inversePlan == nullptr)
        return false;
    // The complex-to-real plan overwrites its input, which is why it works on the order's own copy.
    std::memcpy (order->complex, spectrum, (size / 2 + 1) * sizeof (fftwf_complex));
    fftwf_execute (order->inversePlan);
    std::memcpy (output, order->real, size * sizeof (float));
    return true;
}
