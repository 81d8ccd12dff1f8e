#pragma once
#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <vector>

class VQFFTSpecCache;

// The convolver's real FFT of one length N: spectra as separate real and imaginary arrays of N/2 + 1
// bins (0 .. N/2, the Nyquist bin included); forward unscaled, inverse scaled by 1/N so that
// ifft (fft (x)) == x. init() allocates and plans; fft and ifft allocate nothing. One thread at a time
// (the audio thread for a head stage, a convolver's background thread for its tail).
class VQFFTWrapper
{
public:
    VQFFTWrapper();
    ~VQFFTWrapper();

    // Prepares every power of two up to the usual 32768, and up to size when that is longer. Size 0
    // frees everything. A size that is not a power of two leaves fft and ifft without effect.
    void init (size_t size);
    [[nodiscard]] size_t getSize() const noexcept { return size; }
    [[nodiscard]] size_t getComplexSize() const noexcept { return size / 2 + 1; }

    void fft (const float* data, float* re, float* im) noexcept;
    void ifft (float* data, const float* re, const float* im) noexcept;

    // The same transforms on a packed spectrum of N floats: the real parts of bins 0 .. N/2 - 1, then
    // their imaginary parts, except that bin 0's imaginary slot (always zero for real data) carries
    // the real Nyquist bin. N/2 complex values keep arrays of spectra aligned and free of remainders.
    void fftPacked (const float* data, float* spectrum) noexcept;
    void ifftPacked (float* data, const float* spectrum) noexcept;

private:
    void inverseFromWorkBuffer (float* data) noexcept;

    std::unique_ptr<VQFFTSpecCache> specCache;
    std::vector<float> workBuffer; // one interleaved spectrum
    size_t size = 0;

    JUCE_DECLARE_NON_COPYABLE (VQFFTWrapper)
};
