// PNG in and out of RGBA pixels (libpng's simplified API), and resizing.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.hpp"

namespace platform {

namespace {

// Bounds a PNG's claimed size before allocating for it.
constexpr std::uint32_t kMaxSide = 16384;
// Tighter than the side limit alone: 8192 x 8192 is just allowed, while 16384 x 16384 is refused.
// At four bytes a pixel the buffer stays within 256 MiB.
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

// Requires four bytes for each pixel, so a 2 x 2 image needs 16. The cast comes first so that the
// product is not computed in 32 bits.
bool valid_image(const IconPixels& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

}  // namespace

// Reads the header first, checks the size it claims, and only then allocates and decodes.
Result<IconPixels> decode_png(const std::uint8_t* data, std::size_t size) {
    if (!data || size == 0) return fail("PNG decoding failed: no data");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return fail(std::string("PNG decoding failed: ") + image.message);
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
        static_cast<std::uint64_t>(image.width) * image.height > kMaxPixels) {
        // The read has begun but will not be finished, so libpng's state has to be released here.
        png_image_free(&image);
        return fail("PNG decoding failed: image too large");
    }
    // Asks libpng to convert whatever the file holds to 8-bit RGBA. It must be set before
    // PNG_IMAGE_SIZE, which works out the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    IconPixels out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return fail("PNG decoding failed: " + message);
    }
    return out;
}

Result<std::vector<std::uint8_t>> encode_png(const IconPixels& pixels) {
    // libpng gets a bare pointer and trusts the width and height, so a short buffer would be read
    // past its end.
    if (!valid_image(pixels)) return fail("PNG encoding failed: the pixel data does not match the image size");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // This first call writes nothing and only reports how many bytes the PNG needs.
    if (!png_image_write_get_memory_size(image, size, 0, pixels.rgba.data(), 0, nullptr))
        return fail(std::string("PNG encoding failed: ") + image.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.rgba.data(), 0, nullptr))
        return fail(std::string("PNG encoding failed: ") + image.message);
    // The write stores the number of bytes it produced in size.
    out.resize(size);
    return out;
}

namespace {

// The source pixels that feed one output pixel: weights[k] belongs to source index first + k.
struct Tap {
    std::size_t first;
    std::vector<double> weights;
};

// Triangle (linear) filter taps for one axis; widened when shrinking so that
// every source pixel contributes.
std::vector<Tap> triangle_taps(std::uint32_t src, std::uint32_t dst) {
    std::vector<Tap> taps(dst);
    const double ratio = static_cast<double>(src) / dst;
    const double scale = std::max(ratio, 1.0);
    for (std::uint32_t i = 0; i < dst; ++i) {
        // Pixel centres lie at half positions. Going from 4 to 2 pixels, ratio and scale are 2 and
        // output 0 has its centre at 1.0, so it covers sources 0 to 2 with weights 0.75, 0.75 and
        // 0.25.
        const double center = (i + 0.5) * ratio;
        const auto left = static_cast<std::size_t>(std::max(0.0, std::floor(center - scale)));
        const auto right = static_cast<std::size_t>(std::min<double>(src, std::ceil(center + scale)));
        Tap t{left, {}};
        double sum = 0;
        for (std::size_t j = left; j < right; ++j) {
            double w = std::max(0.0, 1.0 - std::abs((j + 0.5 - center) / scale));
            t.weights.push_back(w);
            sum += w;
        }
        if (sum <= 0) {  // cannot happen for src > 0, kept for safety of the division
            t.first = std::min<std::size_t>(static_cast<std::size_t>(center), src - 1);
            t.weights.assign(1, 1.0);
            sum = 1;
        }
        // Makes the weights add up to 1, so flat areas keep their value, also at the borders where
        // part of the filter is cut off. The example above becomes about 0.43, 0.43 and 0.14.
        for (double& w : t.weights) w /= sum;
        taps[i] = std::move(t);
    }
    return taps;
}

}  // namespace

// Colours are filtered premultiplied by alpha, so transparent pixels lend no
// colour to the edges of the picture.
IconPixels resize_image(const IconPixels& image, std::uint32_t width, std::uint32_t height) {
    IconPixels out;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    // An empty target or a malformed source gives back the zero-filled, fully transparent picture
    // instead of an error.
    if (width == 0 || height == 0 || !valid_image(image)) return out;

    const std::uint32_t sw = image.width, sh = image.height;
    std::vector<double> src(static_cast<std::size_t>(sw) * sh * 4);
    // Colours are scaled by alpha as a fraction, but alpha itself stays in 0 to 255. The division
    // at the end relies on this.
    for (std::size_t p = 0; p < static_cast<std::size_t>(sw) * sh; ++p) {
        const double a = image.rgba[p * 4 + 3] / 255.0;
        for (int c = 0; c < 3; ++c) src[p * 4 + c] = image.rgba[p * 4 + c] * a;
        src[p * 4 + 3] = image.rgba[p * 4 + 3];
    }

    const auto htaps = triangle_taps(sw, width);
    // Result of the horizontal pass: already the new width, still the old height. Filtering one
    // axis at a time costs far less than a full two-dimensional filter, and doubles avoid rounding
    // between the passes.
    std::vector<double> mid(static_cast<std::size_t>(width) * sh * 4, 0.0);
    for (std::uint32_t y = 0; y < sh; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Tap& t = htaps[x];
            double* d = &mid[(static_cast<std::size_t>(y) * width + x) * 4];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const double* s = &src[(static_cast<std::size_t>(y) * sw + t.first + k) * 4];
                for (int c = 0; c < 4; ++c) d[c] += s[c] * t.weights[k];
            }
        }

    const auto vtaps = triangle_taps(sh, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows now play the part of columns, so the taps are chosen by y.
            const Tap& t = vtaps[y];
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const double* s = &mid[((t.first + k) * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += s[c] * t.weights[k];
            }
            std::uint8_t* d = &out.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            // Rounding in the sums could push alpha slightly out of range, so it is clamped before
            // it serves as a divisor.
            const double a = std::clamp(acc[3], 0.0, 255.0);
            d[3] = static_cast<std::uint8_t>(std::lround(a));
            for (int c = 0; c < 3; ++c) {
                // Undoes the premultiplying. Opaque red mixed equally with a transparent pixel
                // gives 127.5 for both red and alpha, and 127.5 / 0.5 restores red to 255. With
                // zero alpha there is no colour to recover, so black is stored.
                const double v = a > 0 ? acc[c] / (a / 255.0) : 0.0;
                d[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
            }
        }
    return out;
}

}  // namespace platform
