// The front end stored in the executable and how page requests are answered
// from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/embedded_table.hpp"
#include "platform/platform.hpp"

namespace manifest {

// A read-only view of a table; cheap to copy, shared by every request thread.
class EmbeddedFiles {
public:
    explicit EmbeddedFiles(const EmbeddedTable& table) : table_(&table) {}

    // Every entry must lie inside the blob, keys sorted and unique.
    platform::Status validate() const;

    // The file's unpacked bytes, decompressed afresh on every call; absent
    // for an unknown key or a stream that does not decode.
    std::optional<std::vector<std::uint8_t>> read(std::string_view key) const;

    // Every script hash, then the page's own inline-script hashes.
    std::vector<std::string> hashes_for_page(std::string_view key) const;

    const EmbeddedTable& table() const { return *table_; }

private:
    const EmbeddedEntry* find(std::string_view key) const;
    const EmbeddedTable* table_;
};

// Turns a request path into the table key it names: one trailing "/" dropped,
// percent-decoded (invalid UTF-8 becomes U+FFFD), "" meaning "index.html",
// parts split on "/" and "\". Empty and "." parts are dropped and ".." removes
// the part before it, so a key never climbs above the root.
std::string request_key(std::string_view path);

// Content type from the bytes where they show it, else from the key's extension.
std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& bytes);

// The policy with each hash added to the sources of script-src.
std::string policy_with_script_hashes(std::string_view csp, const std::vector<std::string>& hashes);

// Answers one request of a page of the app's origin.
platform::ServeResponse serve_embedded_file(const EmbeddedFiles& files, std::string_view csp,
                                            std::string_view path);

}  // namespace manifest
