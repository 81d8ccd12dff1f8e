/*
 * Translates between the convolver's two spectrum layouts and the interleaved bins of the cache,
 * with workBuffer in between. The forward transforms fill it and split it up; the inverse ones
 * assemble it and share a last step that transforms and scales. Without a usable cache order the
 * output keeps its old contents.
 */
#include "engine/effects/convolution/VQFFTWrapper.h"

#include "engine/effects/convolution/VQFFTSpecCache.h"

#include <algorithm>

VQFFTWrapper::VQFFTWrapper() = default;
VQFFTWrapper::~VQFFTWrapper() = default;

void VQFFTWrapper::init (size_t newSize)
{
    size = newSize;
    if (newSize == 0)
    {
        specCache.reset();
        workBuffer = {};
        return;
    }

    // Rounds the exponent up: 40000 gives order 16, so the cache reaches 65536 instead of the
    // default 32768.
    int order = 0;
    while (((size_t) 1 << order) < newSize && order < VQFFTSpecCache::maxOrders - 1)
        ++order;
    specCache = std::make_unique<VQFFTSpecCache> (std::max (order, VQFFTSpecCache::defaultHighestOrder));
    workBuffer.assign (newSize + 2, 0.0f);
}

void VQFFTWrapper::fft (const float* data, float* re, float* im) noexcept
{
    if (specCache == nullptr || ! specCache->forward (size, data, workBuffer.data()))
        return;
    const auto bins = getComplexSize();
    for (size_t i = 0; i < bins; ++i)
    {
        re[i] = workBuffer[2 * i];
        im[i] = workBuffer[2 * i + 1];
    }
}

void VQFFTWrapper::ifft (float* data, const float* re, const float* im) noexcept
{
    if (specCache == nullptr)
        return;
    const auto bins = getComplexSize();
    for (size_t i = 0; i < bins; ++i)
    {
        workBuffer[2 * i] = re[i];
        workBuffer[2 * i + 1] = im[i];
    }
    inverseFromWorkBuffer (data);
}

void VQFFTWrapper::fftPacked (const float* data, float* spectrum) noexcept
{
    if (specCache == nullptr || ! specCache->forward (size, data, workBuffer.data()))
        return;
    const auto half = size / 2;
    for (size_t i = 0; i < half; ++i)
    {
        spectrum[i] = workBuffer[2 * i];
        spectrum[half + i] = workBuffer[2 * i + 1];
    }
    // Must follow the loop, which has just put bin 0's imaginary part here. For N = 8 this is slot
    // 4, and workBuffer[8] is the real part of bin 4.
    spectrum[half] = workBuffer[size];
}

void VQFFTWrapper::ifftPacked (float* data, const float* spectrum) noexcept
{
    if (specCache == nullptr)
        return;
    const auto half = size / 2;
    for (size_t i = 0; i < half; ++i)
    {
        workBuffer[2 * i] = spectrum[i];
        workBuffer[2 * i + 1] = spectrum[half + i];
    }
    // The loop left the Nyquist value in this place; it belongs in the last bin.
    workBuffer[1] = 0.0f;
    workBuffer[size] = spectrum[half];
    workBuffer[size + 1] = 0.0f;
    inverseFromWorkBuffer (data);
}

void VQFFTWrapper::inverseFromWorkBuffer (float* data) noexcept
{
    if (! specCache->inverse (size, workBuffer.data(), data))
        return;
    const auto scale = 1.0f / (float) size;
    for (size_t i = 0; i < size; ++i)
        data[i] *= scale;
}
