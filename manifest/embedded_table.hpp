// The layout of the front-end table that the build writes (see embedgen.cpp).
// Plain constant data only: the generated source includes nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace manifest {

struct EmbeddedEntry {
    std::string_view key;  // "/index.html", "/fonts/..."
    std::size_t offset;    // of its Brotli stream in the blob
    std::size_t size;      // stored (compressed) size
};

struct PageHashes {
    std::string_view key;
    const std::string_view* hashes;
    std::size_t count;
};

struct EmbeddedTable {
    const std::uint8_t* blob;
    std::size_t blob_size;
    const EmbeddedEntry* files;  // sorted by key
    std::size_t file_count;
    const std::string_view* script_hashes;
    std::size_t script_hash_count;
    const PageHashes* pages;
    std::size_t page_count;
};

// The table of this build's front end (defined by the generated source).
const EmbeddedTable& built_embedded_table();

}  // namespace manifest
