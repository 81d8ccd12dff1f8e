/*
 * Checks the FFT wrapper and the spec cache against results that can be worked out without them.
 * Seeded noise goes through the forward transform, whose bins are compared with a directly summed
 * DFT, and back through the inverse, which must return the block itself. The packed layout is held
 * against the split one. The cache tests pin down which lengths have a prepared order, that a
 * refused call leaves its output alone, and that transforms allocate nothing once the cache is
 * built.
 */
#include <gtest/gtest.h>

#include "engine/effects/convolution/VQFFTSpecCache.h"
#include "engine/effects/convolution/VQFFTWrapper.h"
#include "support/VQAllocationCounter.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

namespace
{
std::vector<float> noise (size_t n, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> v (n);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}

// Split real and imaginary parts for bins 0 to n / 2 inclusive, so 64 samples need 33 values in
// each; for real input the bins above mirror these.
struct Spectrum
{
    explicit Spectrum (size_t n)
        : re (n / 2 + 1)
        , im (n / 2 + 1)
    {
    }
    std::vector<float> re, im;
};
} // namespace

TEST (VQFFTWrapper, spectrumIsTheUnscaledDftWithTheNyquistBin)
{
    constexpr size_t n = 64;
    const auto x = noise (n, 7);
    VQFFTWrapper fft;
    fft.init (n);
    Spectrum s (n);
    fft.fft (x.data(), s.re.data(), s.im.data());

    for (size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> expected;
        // The forward transform carries no 1 / n factor, so this plain sum is compared as it
        // stands.
        for (size_t t = 0; t < n; ++t)
            expected += (double) x[t] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * (double) (k * t) / n);
        SCOPED_TRACE (k);
        EXPECT_NEAR (s.re[k], expected.real(), 1.0e-4);
        EXPECT_NEAR (s.im[k], expected.imag(), 1.0e-4);
    }
}

TEST (VQFFTWrapper, inverseOfForwardRestoresTheBlockAtEveryLength)
{
    // 65536 lies beyond the usual prepared range: host blocks above 16384 need it.
    for (size_t n : { 2u, 512u, 1024u, 32768u, 65536u })
    {
        SCOPED_TRACE (n);
        const auto x = noise (n, (juce::int64) n);
        VQFFTWrapper fft;
        fft.init (n);
        Spectrum s (n);
        std::vector<float> back (n);
        fft.fft (x.data(), s.re.data(), s.im.data());
        // The forward pass is unscaled, so the inverse has to divide by n; otherwise the error
        // would grow with the length.
        fft.ifft (back.data(), s.re.data(), s.im.data());
        float worst = 0.0f;
        for (size_t i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (back[i] - x[i]));
        EXPECT_LT (worst, 1.0e-5f);
    }
}

TEST (VQFFTWrapper, nyquistOnlyBlockLivesInTheLastBinAndComesBack)
{
    constexpr size_t n = 1024;
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = i % 2 == 0 ? 1.0f : -1.0f;
    VQFFTWrapper fft;
    fft.init (n);
    Spectrum s (n);
    fft.fft (x.data(), s.re.data(), s.im.data());
    // At bin n / 2 the DFT factor is also +1, -1, ..., so all 1024 products are 1 and add up to n.
    EXPECT_NEAR (s.re[n / 2], (float) n, 1.0e-3);
    for (size_t k = 0; k < n / 2; ++k)
        ASSERT_NEAR (std::hypot (s.re[k], s.im[k]), 0.0f, 1.0e-3) << k;

    std::vector<float> back (n);
    fft.ifft (back.data(), s.re.data(), s.im.data());
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR (back[i], x[i], 1.0e-5f) << i;
}

TEST (VQFFTWrapper, packedSpectrumCarriesTheNyquistBinInBinZerosImaginarySlot)
{
    for (size_t n : { 2u, 64u })
    {
        SCOPED_TRACE (n);
        const auto x = noise (n, 9);
        VQFFTWrapper fft;
        fft.init (n);
        Spectrum s (n);
        fft.fft (x.data(), s.re.data(), s.im.data());
        std::vector<float> packed (n), back (n);
        fft.fftPacked (x.data(), packed.data());

        // For n = 64 the Nyquist value sits at index 32 and the imaginary parts at 33 to 63. For n
        // = 2 only the two real values exist and the loop below does not run.
        const auto half = n / 2;
        EXPECT_EQ (packed[0], s.re[0]);
        EXPECT_EQ (packed[half], s.re[half]);
        for (size_t k = 1; k < half; ++k)
        {
            EXPECT_EQ (packed[k], s.re[k]) << k;
            EXPECT_EQ (packed[half + k], s.im[k]) << k;
        }
        fft.ifftPacked (back.data(), packed.data());
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR (back[i], x[i], 1.0e-5f) << i;
    }
}

TEST (VQFFTSpecCache, lengthsWithoutAPreparedOrderAreLeftUntouched)
{
    VQFFTSpecCache cache;
    EXPECT_EQ (cache.getOrder (1024), 10);
    struct Case
    {
        size_t size;
    };
    for (const auto c : { Case{ 1000 }, Case{ 1 }, Case{ 65536 } })
    {
        SCOPED_TRACE (c.size);
        EXPECT_EQ (cache.getOrder (c.size), -1);
        // The spectrum takes n / 2 + 1 complex bins, hence n + 2 floats. The 42s and 1s are
        // markers that a refused transform must not overwrite.
        std::vector<float> in (c.size, 1.0f), out (c.size + 2, 42.0f);
        EXPECT_FALSE (cache.forward (c.size, in.data(), out.data()));
        EXPECT_FALSE (cache.inverse (c.size, out.data(), in.data()));
        EXPECT_EQ (out[0], 42.0f);
        EXPECT_EQ (in[0], 1.0f);
    }
    EXPECT_EQ (VQFFTSpecCache (16).getOrder (65536), 16);
}

TEST (VQFFTSpecCache, transformsAllocateNothingAtAnyOrder)
{
    VQFFTSpecCache cache (16);
    std::vector<float> data (65536, 0.25f), spectrum (65536 + 2);
    {
        VQAllocationCounter probe;
        std::vector<float> proof (3); // the counter counts at all
        EXPECT_GT (probe.allocations(), 0);
    }
    VQAllocationCounter counter;
    for (int k = 1; k <= 16; ++k)
    {
        // Orders 1 to 16 give lengths 2 to 65536, the last filling both buffers exactly.
        const auto n = (size_t) 1 << k;
        ASSERT_TRUE (cache.forward (n, data.data(), spectrum.data()));
        ASSERT_TRUE (cache.inverse (n, spectrum.data(), data.data()));
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
}
