/*
 * Checks stackBlur and fadeLowerEdge down to single pixel bytes. The tests fill an image, let one
 * of the two change it in place, and compare the result with values found another way: the slow
 * sum in referenceBlur, the bytes from before the call, or a formula for the row. As the image is
 * overwritten, the starting bytes have to be read before the call. Random images use fixed seeds,
 * so a failure can be repeated.
 */
#include "ui/main/VQBackgroundBlur.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Raw bytes of an image, line by line, channel by channel.
struct Bytes
{
    int width, height, channels;
    std::vector<int> v;
    // With 3 pixels a line and 4 channels, (1, 2, 3) is element (2 * 3 + 1) * 4 + 3 = 31.
    int& at (int x, int y, int c) { return v[(size_t) ((y * width + x) * channels + c)]; }
};

Bytes read (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    Bytes b{ data.width, data.height, data.pixelStride, {} };
    b.v.resize ((size_t) (b.width * b.height * b.channels));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < b.channels; ++c)
                b.at (x, y, c) = data.getPixelPointer (x, y)[c];
    return b;
}

juce::Image randomImage (juce::Image::PixelFormat format, int w, int h, unsigned seed)
{
    juce::Image image (format, w, h, false);
    std::mt19937 random (seed);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    // Every byte is written, which is why the image need not be cleared first. Channels are filled
    // independently, so an ARGB pixel may hold a colour larger than its alpha.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < data.pixelStride; ++c)
                data.getPixelPointer (x, y)[c] = (juce::uint8) (random() & 0xff);
    return image;
}

// The blur as its definition reads: a triangle of weights 101 - |d| over d = -100..100 with the
// line's end pixels repeated, scaled by 412 / 2^22; rows first, then columns of that result.
Bytes referenceBlur (Bytes in)
{
    const auto pass = [] (Bytes src, bool rows)
    {
        // A separate copy, since every sum must read bytes that this pass has not changed yet.
        auto out = src;
        const auto length = rows ? src.width : src.height;
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x)
                for (int c = 0; c < src.channels; ++c)
                {
                    // The weights add up to 101 * 101 = 10201, so the largest sum is 255 * 10201 =
                    // 2601255. Times 412 that is about 1.07e9, and the shift by 22 brings it back
                    // to 255.
                    std::uint64_t sum = 0;
                    for (int d = -100; d <= 100; ++d)
                    {
                        // In a line of 37 pixels at x = 0, every d below 0 reads pixel 0 and every
                        // d above 36 reads pixel 36.
                        const auto i = std::clamp ((rows ? x : y) + d, 0, length - 1);
                        sum += (std::uint64_t) (101 - std::abs (d)) *
                               (std::uint64_t) (rows ? src.at (i, y, c) : src.at (x, i, c));
                    }
                    // The fraction is dropped in each pass, so the column pass works on whole
                    // bytes and not on exact row results. Swapping the passes could therefore
                    // change a byte.
                    out.at (x, y, c) = (int) ((sum * 412) >> 22);
                }
        return out;
    };
    return pass (pass (std::move (in), true), false);
}
} // namespace

TEST (VQBackgroundBlur, stackBlurMatchesTheDirectWeightedSumInEveryFormat)
{
    const unsigned seed = 2718;
    SCOPED_TRACE ("seed " + std::to_string (seed));
    struct Case
    {
        juce::Image::PixelFormat format;
        int width, height;
    };
    // Lines shorter and longer than the radius, so both edge repeats and the running window are used.
    for (const auto& c : { Case{ juce::Image::ARGB, 37, 23 }, Case{ juce::Image::RGB, 240, 9 },
                           Case{ juce::Image::SingleChannel, 5, 230 } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        auto image = randomImage (c.format, c.width, c.height, seed);
        const auto expected = referenceBlur (read (image));
        stackBlur (image);
        EXPECT_EQ (read (image).v, expected.v);
    }
}

// The scale is slightly above one: 10201 * 412 / 2^22 is about 1.002. A flat value of 255 gains
// about 0.52 and smaller ones gain less, which the shift drops again, so flat areas keep their
// value through both passes.
TEST (VQBackgroundBlur, uniformImagesAndSinglePixelLinesAreUnchanged)
{
    for (int v = 0; v <= 255; v += 15)
    {
        SCOPED_TRACE (v);
        juce::Image image (juce::Image::SingleChannel, 50, 30, false);
        image.clear (image.getBounds(), juce::Colour::fromRGBA (0, 0, 0, (juce::uint8) v));
        const auto before = read (image).v;
        stackBlur (image);
        EXPECT_EQ (read (image).v, before);
    }

    juce::Image opaque (juce::Image::ARGB, 64, 48, false);
    opaque.clear (opaque.getBounds(), juce::Colour (0xff336699));
    const auto before = read (opaque).v;
    stackBlur (opaque);
    EXPECT_EQ (read (opaque).v, before);

    // One pixel wide: each row holds one pixel, each column one value repeated, so only rounding could move it.
    for (auto size : { juce::Point<int> (1, 40), juce::Point<int> (40, 1), juce::Point<int> (1, 1) })
    {
        juce::Image column (juce::Image::SingleChannel, size.x, size.y, false);
        column.clear (column.getBounds(), juce::Colour::fromRGBA (0, 0, 0, 200));
        stackBlur (column);
        EXPECT_EQ (column.getPixelAt (0, 0).getAlpha(), 200);
    }
}

TEST (VQBackgroundBlur, fadeScalesTheLowestTwoHundredRowsOfAShortImage)
{
    // 150 rows in a 400 high screen: row r lies at ramp step r + 50 and keeps (150 - r) / 200.
    juce::Image argb (juce::Image::ARGB, 3, 150, false);
    argb.clear (argb.getBounds(), juce::Colours::white);
    juce::Image mask (juce::Image::SingleChannel, 3, 150, false);
    mask.clear (mask.getBounds(), juce::Colour::fromRGBA (0, 0, 0, 255));
    fadeLowerEdge (argb, 400);
    fadeLowerEdge (mask, 400);

    const auto a = read (argb), m = read (mask);
    auto expected = a;
    for (int row = 0; row < 150; ++row)
    {
        // Row 0 keeps 150 / 200 = 0.75. The ARGB multiplier is then (int) 191.25 + 1 = 192, and
        // 255 * 192 / 256 gives 191; the mask's 255 * 0.75 also ends at 191.
        const auto factor = (float) (150 - row) / 200.0f;
        const auto multiplier = (int) (factor * 255.0f) + 1;
        SCOPED_TRACE ("row " + std::to_string (row));
        EXPECT_EQ (a.v[(size_t) (row * 3 * 4)], 255 * multiplier / 256);
        EXPECT_EQ (a.v[(size_t) (row * 3 * 4 + 3)], 255 * multiplier / 256);
        EXPECT_EQ (m.v[(size_t) (row * 3)], (int) (255.0f * factor));
    }
    EXPECT_EQ (m.v.back(), (int) (255.0f / 200.0f)); // the last row keeps 1/200

    // Taller images: row height - 200 keeps everything, the ramp ends on the last row.
    juce::Image tall (juce::Image::SingleChannel, 1, 300, false);
    tall.clear (tall.getBounds(), juce::Colour::fromRGBA (0, 0, 0, 255));
    // The screen must be higher than the image for a fade, and 301 is just enough. The ramp starts
    // at row 300 - 200 = 100, and row 101 keeps 199 / 200, so 253.725 becomes 253.
    fadeLowerEdge (tall, 301);
    EXPECT_EQ (tall.getPixelAt (0, 99).getAlpha(), 255);
    EXPECT_EQ (tall.getPixelAt (0, 100).getAlpha(), 255);
    EXPECT_EQ (tall.getPixelAt (0, 101).getAlpha(), (int) (255.0f * 199.0f / 200.0f));
}

TEST (VQBackgroundBlur, imagesAsHighAsTheScreenAndOpaqueImagesAreNotFaded)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        int imageHeight, screenHeight;
    };
    // A screen of equal, smaller or zero height rules out the fade in the first three cases. The
    // fourth has a higher screen, but RGB has no alpha to fade.
    for (const auto& c : { Case{ juce::Image::ARGB, 150, 150 }, Case{ juce::Image::ARGB, 150, 100 },
                           Case{ juce::Image::ARGB, 150, 0 }, Case{ juce::Image::RGB, 150, 400 } })
    {
        SCOPED_TRACE (juce::String (c.imageHeight) + " in " + juce::String (c.screenHeight));
        auto image = randomImage (c.format, 4, c.imageHeight, 7);
        const auto before = read (image).v;
        fadeLowerEdge (image, c.screenHeight);
        EXPECT_EQ (read (image).v, before);
    }
}
