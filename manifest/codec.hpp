// Small building blocks shared by the build-time embedding tool and the
// program: SHA-256, Base64, the script hash of the policy, and Brotli.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manifest {

std::array<std::uint8_t, 32> sha256(std::string_view data);

// Standard alphabet, with padding.
std::string base64_encode(const std::uint8_t* data, std::size_t size);

// "'sha256-<base64>'" of a script's text with every CR LF turned into LF.
std::string script_hash(std::string_view script_text);

std::vector<std::uint8_t> brotli_compress(std::string_view data, int quality);

// Decodes one complete Brotli stream, feeding and draining the decoder in
// steps of 4,096 bytes into a buffer that starts at the stored size. Absent
// when the stream is damaged, truncated or followed by extra bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::uint8_t* data, std::size_t size);

}  // namespace manifest
