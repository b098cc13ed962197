/*
 * Checks hashing, Base64, script hashes and Brotli compression against known answers and against
 * one another. The hash and Base64 functions are pinned by fixed vectors first, and the script
 * hash test then builds its expected value from those same two functions. Compression is tested by
 * a round trip, followed by damaged input that must be refused with an empty result. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "manifest/codec.hpp"

namespace {

// Writes the high four bits of each byte first, so 0xe3 becomes "e3", matching the usual way
// digests are printed.
std::string hex(const std::array<std::uint8_t, 32>& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : d) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Passes the length along with the pointer, so the encoder does not depend on a terminating NUL.
std::string b64(std::string_view s) {
    return manifest::base64_encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(ManifestCodec, Sha256KnownVectors) {
    struct Case { std::string input; const char* digest; };
    // The inputs cover different paddings. The 56-byte text needs a second block, as 56 + 1 + 8 is
    // 65 and a block holds 64. The million letters fill exactly 15625 blocks, so the padding takes
    // a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first padding block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(manifest::sha256(c.input)), c.digest) << c.input.size() << " bytes";
}

TEST(ManifestCodec, Base64KnownVectors) {
    EXPECT_EQ(b64(""), "");
    EXPECT_EQ(b64("f"), "Zg==");
    EXPECT_EQ(b64("fo"), "Zm8=");
    EXPECT_EQ(b64("foo"), "Zm9v");
    EXPECT_EQ(b64("foob"), "Zm9vYg==");
    EXPECT_EQ(b64("fooba"), "Zm9vYmE=");
    EXPECT_EQ(b64("foobar"), "Zm9vYmFy");
    // These 24 bits split into the values 62, 63, 62, 63, so the two last letters of the alphabet
    // must be + and /, not the - and _ of the URL form.
    EXPECT_EQ(b64("\xfb\xff\xbf"), "+/+/");
}

TEST(ManifestCodec, ScriptHashIgnoresCrLfButNothingElse) {
    const std::string lf = "console.log(1);\nconsole.log(2);\n";
    const std::string crlf = "console.log(1);\r\nconsole.log(2);\r\n";
    EXPECT_EQ(manifest::script_hash(crlf), manifest::script_hash(lf));
    // An LF file hashes its exact bytes.
    auto digest = manifest::sha256(lf);
    EXPECT_EQ(manifest::script_hash(lf), "'sha256-" + manifest::base64_encode(digest.data(), digest.size()) + "'");
    // The opening quote and "sha256-" take 8 characters, the Base64 of 32 bytes takes 44 and the
    // closing quote 1, which makes 53.
    EXPECT_EQ(manifest::script_hash(lf).size(), 53u);
    // A lone CR is content, not a line break to fold.
    EXPECT_NE(manifest::script_hash("a\rb"), manifest::script_hash("ab"));
    EXPECT_EQ(manifest::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(ManifestCodec, BrotliRoundTripAndDamagedStreams) {
    // Highly compressible, so the output outgrows the buffer sized to the input.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 97) + "\n";
    auto stored = manifest::brotli_compress(text, 9);
    // Guards the premise of the test: a compressed size under a quarter of the text means a buffer
    // sized to it must grow several times over.
    ASSERT_LT(stored.size(), text.size() / 4);
    auto back = manifest::brotli_decompress(stored.data(), stored.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), text);

    auto empty = manifest::brotli_compress("", 11);
    // Empty text must come back as a result that holds no bytes, which is different from the
    // missing result that reports a failure.
    auto empty_back = manifest::brotli_decompress(empty.data(), empty.size());
    ASSERT_TRUE(empty_back);
    EXPECT_TRUE(empty_back->empty());

    EXPECT_FALSE(manifest::brotli_decompress(stored.data(), stored.size() / 2)) << "truncated";
    auto trailing = stored;
    trailing.push_back(0);
    EXPECT_FALSE(manifest::brotli_decompress(trailing.data(), trailing.size())) << "bytes after the stream";
    const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    EXPECT_FALSE(manifest::brotli_decompress(garbage, sizeof garbage));
    // No bytes at all is not a stream: even empty text compresses to at least one byte.
    EXPECT_FALSE(manifest::brotli_decompress(nullptr, 0));
}

}  // namespace
