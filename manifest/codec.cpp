/*
 * Hashes, encodes and compresses byte strings held in memory. script_hash chains the first half:
 * it normalises line ends, runs sha256 and wraps the base64 digest as a Content-Security-Policy
 * source. The Brotli pair undo each other but fail differently: compression throws, while
 * decompression returns nullopt for input it cannot fully decode. No mutable state outlives a
 * call, so the functions need no set order.
 */
#include "manifest/codec.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace manifest {

namespace {

// One constant per round, fixed by the SHA-256 standard; with one altered, digests would no longer
// match those a browser computes.
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie in 1 to 31, since a shift by 32 is undefined; the calls here use 2 to 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one block into state in place. Both parameters are plain pointers, so the caller must
// guarantee 64 readable bytes.
void compress_block(std::uint32_t state[8], const std::uint8_t block[64]) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Big-endian: bytes 61 62 63 80 become 0x61626380. The casts keep the shift by 24 out of a
        // signed int's sign bit.
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    }
    // Runs upwards because each word needs earlier ones: w[16] is built from w[0], w[1], w[9] and
    // w[14]. Sums wrap modulo 2^32, as the algorithm requires.
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        // The e, f, g term takes f's bit where e has a 1 and g's bit elsewhere; the a, b, c term
        // in t2 is a bitwise majority.
        std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                           kRoundConstants[i] + w[i];
        std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable is copied onward before it is overwritten, and e takes
        // the old d.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the previous state, rather than replacing it, chains the blocks and keeps the
    // rounds from being run backwards.
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view data) {
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t full = data.size() / 64 * 64;
    for (std::size_t i = 0; i < full; i += 64) compress_block(state, bytes + i);

    // Tail, the 0x80 marker and the bit length, in one or two blocks.
    std::uint8_t tail[128] = {};
    // For 130 bytes, full is 128 and rest is 2; rest is 0 to 63. The guard below avoids memcpy
    // from the null pointer an empty view may hold.
    std::size_t rest = data.size() - full;
    if (rest) std::memcpy(tail, bytes + full, rest);
    tail[rest] = 0x80;
    // The marker and eight length bytes must fit after the rest: 55 bytes fill one block exactly,
    // 56 need a second.
    std::size_t tail_len = rest + 1 + 8 <= 64 ? 64 : 128;
    // Counts the whole message, not just the tail, and is stored with its lowest byte last: for
    // "abc" it is 24, in tail[63].
    std::uint64_t bits = std::uint64_t(data.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = std::uint8_t(bits >> (8 * i));
    for (std::size_t i = 0; i < tail_len; i += 64) compress_block(state, tail + i);

    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = std::uint8_t(state[i] >> 24);
        digest[4 * i + 1] = std::uint8_t(state[i] >> 16);
        digest[4 * i + 2] = std::uint8_t(state[i] >> 8);
        digest[4 * i + 3] = std::uint8_t(state[i]);
    }
    return digest;
}

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" gives "TWFu". The top index
        // needs no mask, as v has nothing above bit 23.
        std::uint32_t v = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Leftover bytes are filled up with zero bits and padded to four characters: "M" gives "TQ=="
    // and "Ma" gives "TWE=".
    if (size - i == 1) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        std::uint32_t v = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string script_hash(std::string_view script_text) {
    std::string text;
    text.reserve(script_text.size());
    for (std::size_t i = 0; i < script_text.size(); ++i) {
        // HTML parsing turns CRLF into LF before the browser hashes a script, so a hash of the raw
        // text would not match.
        if (script_text[i] == '\r' && i + 1 < script_text.size() && script_text[i + 1] == '\n') continue;
        text += script_text[i];
    }
    auto digest = sha256(text);
    return "'sha256-" + base64_encode(digest.data(), digest.size()) + "'";
}

std::vector<std::uint8_t> brotli_compress(std::string_view data, int quality) {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
    if (out_size == 0) out_size = data.size() + 1024;  // 0 means "too large to bound"
    std::vector<std::uint8_t> out(out_size);
    // out_size goes in as the buffer's capacity and comes back as the bytes written, hence the
    // resize below.
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &out_size, out.data())) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kStep = 4096;
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) return std::nullopt;

    // At least one byte, because doubling an empty buffer would leave it empty.
    std::vector<std::uint8_t> out(std::max<std::size_t>(size, 1));
    std::size_t written = 0;
    std::size_t consumed = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (true) {
        std::size_t in_step = std::min(kStep, size - consumed);
        const std::uint8_t* next_in = data + consumed;
        std::size_t avail_in = in_step;
        // Must precede taking next_out, since resizing can move the buffer.
        if (written == out.size()) out.resize(out.size() * 2);
        std::size_t out_step = std::min(kStep, out.size() - written);
        std::uint8_t* next_out = out.data() + written;
        std::size_t avail_out = out_step;
        result = BrotliDecoderDecompressStream(decoder, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // The decoder leaves the unused amounts in avail_in and avail_out, so the differences are
        // the progress made.
        consumed += in_step - avail_in;
        written += out_step - avail_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
        // Otherwise the loop goes on, even with all input consumed, while the decoder still has
        // output to hand over. Empty input ends here and is refused.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && consumed == size) break;  // truncated
    }
    BrotliDecoderDestroyInstance(decoder);
    // Bytes after the end of the stream mean the table is not what was stored.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || consumed != size) return std::nullopt;
    out.resize(written);
    return out;
}

}  // namespace manifest
