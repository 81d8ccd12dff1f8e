/*
 * Softens an image with a wide blur and fades its bottom rows, both by changing the pixels in
 * place. stackBlur runs blurLine over each channel of the rows, then of the columns, so the second
 * pass works on the first one's result. fadeLowerEdge is independent of it and scales each row by
 * one factor.
 */
#include "ui/main/VQBackgroundBlur.h"

#include <array>

namespace
{
constexpr int blurRadius = 100;
constexpr int stackSize = 2 * blurRadius + 1;
// The Stack Blur multiplier and shift for radius 100: (sum * 412) >> 22 divides by (r + 1)^2.
constexpr juce::uint32 blurMultiplier = 412;
constexpr int blurShift = 22;
constexpr int fadeRows = 200;

// One channel of one line of n pixels, step bytes apart, blurred in place.
void blurLine (juce::uint8* first, int step, int n)
{
    // Indexes past the end give the last pixel, so lines shorter than the radius work too; n must
    // be at least 1.
    const auto pixel = [first, step, n] (int i) -> juce::uint8&
    { return first[(size_t) juce::jmin (i, n - 1) * (size_t) step]; };
    std::array<juce::uint32, stackSize> stack{};
    const juce::uint32 p0 = pixel (0);

    // sum is the weighted total, with weights rising from 1 to 101 at the centre and falling back
    // to 1. outSum holds the plain total of the centre and the pixels before it, inSum that of the
    // pixels after it.
    juce::uint32 sum = 0, outSum = 0, inSum = 0;
    for (int i = 0; i <= blurRadius; ++i)
    {
        stack[(size_t) i] = p0;
        sum += p0 * (juce::uint32) (i + 1);
        outSum += p0;
    }
    for (int i = 1; i <= blurRadius; ++i)
    {
        const juce::uint32 q = pixel (i);
        stack[(size_t) (blurRadius + i)] = q;
        sum += q * (juce::uint32) (blurRadius + 1 - i);
        inSum += q;
    }

    // Reads run ahead of writes, so the line is blurred where it lies.
    int sp = blurRadius;
    for (int x = 0; x < n; ++x)
    {
        // The weights add up to 10201, so a flat line of 255 gives 2601255 * 412 >> 22 = 255, and
        // the product still fits 32 bits.
        pixel (x) = (juce::uint8) ((sum * blurMultiplier) >> blurShift);
        sum -= outSum;
        // The stack is a ring with sp at the centre; at sp = 100 the oldest entry is 201 % 201 =
        // 0.
        const auto oldest = (size_t) ((sp + blurRadius + 1) % stackSize);
        outSum -= stack[oldest];
        const juce::uint32 q = pixel (x + blurRadius + 1);
        stack[oldest] = q;
        inSum += q;
        sum += inSum;
        sp = (sp + 1) % stackSize;
        // The new centre moves from the incoming half to the outgoing half.
        outSum += stack[(size_t) sp];
        inSum -= stack[(size_t) sp];
    }
}
} // namespace

void stackBlur (juce::Image& image)
{
    const auto format = image.getFormat();
    if (! image.isValid() ||
        (format != juce::Image::ARGB && format != juce::Image::RGB && format != juce::Image::SingleChannel))
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto channels = data.pixelStride; // every byte of a pixel is a channel of its own
    for (int y = 0; y < data.height; ++y)
        for (int c = 0; c < channels; ++c)
            blurLine (data.getLinePointer (y) + c, data.pixelStride, data.width);
    for (int x = 0; x < data.width; ++x)
        for (int c = 0; c < channels; ++c)
            blurLine (data.getPixelPointer (x, 0) + c, data.lineStride, data.height);
}

void fadeLowerEdge (juce::Image& image, int screenHeight)
{
    const auto format = image.getFormat();
    const auto height = image.getHeight();
    if (height < 1 || screenHeight < 1 || height >= screenHeight ||
        (format != juce::Image::ARGB && format != juce::Image::SingleChannel))
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int i = 0; i < fadeRows; ++i)
    {
        // An image 150 rows high skips the first 50 steps and starts at row 0 with factor 0.75.
        const auto row = height - fadeRows + i;
        if (row < 0)
            continue;
        const auto factor = (float) (fadeRows - i) / (float) fadeRows;
        auto* line = data.getLinePointer (row);
        if (format == juce::Image::ARGB)
        {
            // Premultiplied, so all four bytes scale together.
            const auto m = (juce::uint32) (factor * 255.0f) + 1;
            // m is 256 in the first faded row, which leaves it unchanged, and 128 at i = 100,
            // where 200 becomes 100.
            for (int b = 0; b < data.width * data.pixelStride; ++b)
                line[b] = (juce::uint8) ((line[b] * m) >> 8);
        }
        else
        {
            for (int x = 0; x < data.width; ++x)
                line[x * data.pixelStride] = (juce::uint8) ((float) line[x * data.pixelStride] * factor);
        }
    }
}
