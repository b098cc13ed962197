// PNG round trips and the triangle-filter resize used for the tray icon frames.
#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace {

using platform::IconPixels;

// Pixels are four bytes each in the order red, green, blue, alpha, so the buffer holds w * h * 4
// bytes.
IconPixels solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    IconPixels img;
    img.width = w;
    img.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
    return img;
}

TEST(PngImage, EncodeDecodeRoundTripKeepsEveryByte) {
    IconPixels img;
    img.width = 5;
    img.height = 3;
    // The cast wraps at 256, so i = 7 gives 270 and is stored as 14. As 37 is odd, all 60 bytes
    // differ, and a swapped channel or shifted row cannot go unnoticed. Alpha varies as well, so
    // colour lost by premultiplying would show.
    for (std::uint32_t i = 0; i < 5 * 3 * 4; ++i) img.rgba.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    auto png = platform::encode_png(img);
    ASSERT_TRUE(png.ok()) << png.error();
    auto back = platform::decode_png(png->data(), png->size());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, img);
}

TEST(PngImage, DecodeRejectsBadInputWithAMessage) {
    const std::uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto r = platform::decode_png(garbage, sizeof garbage);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    EXPECT_FALSE(platform::decode_png(nullptr, 0).ok());

    // A valid PNG cut short.
    auto png = platform::encode_png(solid(8, 8, 1, 2, 3, 4));
    ASSERT_TRUE(png.ok());
    EXPECT_FALSE(platform::decode_png(png->data(), png->size() / 2).ok());
}

TEST(PngImage, EncodeRejectsPixelsThatDoNotMatchTheSize) {
    IconPixels img = solid(4, 4, 0, 0, 0, 255);
    // Leaves 63 bytes where a 4 by 4 image needs 64.
    img.rgba.pop_back();
    EXPECT_FALSE(platform::encode_png(img).ok());
    EXPECT_FALSE(platform::encode_png(IconPixels{}).ok());
}

TEST(ResizeImage, SolidColourStaysSolidAtEverySize) {
    const IconPixels src = solid(32, 32, 10, 200, 30, 255);
    // The sizes cover shrinking, no change and enlarging. The filter weights must add up to one at
    // each of them, edges included, or the colour would drift.
    for (std::uint32_t n : {1u, 13u, 20u, 22u, 32u, 64u}) {
        IconPixels out = platform::resize_image(src, n, n);
        ASSERT_EQ(out.rgba.size(), static_cast<std::size_t>(n) * n * 4) << n;
        EXPECT_EQ(out, solid(n, n, 10, 200, 30, 255)) << n;
    }
}

TEST(ResizeImage, TransparentPixelsLendNoColour) {
    // Left half opaque red, right half fully transparent green.
    IconPixels src = solid(4, 1, 255, 0, 0, 255);
    // Pixels 2 and 3 become green with alpha 0; their blue is already 0.
    for (int x = 2; x < 4; ++x) {
        src.rgba[x * 4 + 0] = 0;
        src.rgba[x * 4 + 1] = 255;
        src.rgba[x * 4 + 3] = 0;
    }
    // Halving the width widens the filter, so the left output pixel also takes in source pixels
    // beyond the middle. Colour has to be weighted by alpha for the hidden green to add nothing
    // there.
    IconPixels out = platform::resize_image(src, 2, 1);
    EXPECT_EQ(out.rgba[1], 0) << "green bled into the edge";
    EXPECT_GT(out.rgba[3], 0);
}

TEST(ResizeImage, DownscaleAveragesAndKeepsTheRequestedShape) {
    // Two columns, black and white: halved it is one mid-grey column.
    IconPixels src = solid(2, 2, 0, 0, 0, 255);
    // Pixels 1 and 3 form the right column; three bytes are filled in each, leaving alpha at 255.
    for (int p : {1, 3}) std::fill_n(src.rgba.begin() + p * 4, 3, 255);
    IconPixels out = platform::resize_image(src, 1, 3);
    ASSERT_EQ(out.width, 1u);
    ASSERT_EQ(out.height, 3u);
    // Black and white average 127.5, so a tolerance of 1 accepts rounding either way. The height
    // grows from 2 to 3 while the width shrinks, and each row must come out alike.
    for (int y = 0; y < 3; ++y) EXPECT_NEAR(out.rgba[y * 4], 128, 1);
}

TEST(ResizeImage, EmptyOrBrokenInputGivesATransparentImageOfTheRequestedSize) {
    IconPixels out = platform::resize_image(IconPixels{}, 3, 2);
    // Three by two pixels of four bytes make 24 zeros: the requested size is kept even when there
    // is nothing to scale.
    EXPECT_EQ(out, (IconPixels{std::vector<std::uint8_t>(24, 0), 3, 2}));
    EXPECT_TRUE(platform::resize_image(solid(2, 2, 1, 1, 1, 1), 0, 5).rgba.empty());
}

}  // namespace
