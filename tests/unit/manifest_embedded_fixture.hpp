// A hand-made front-end table for tests of the serving code: each file is
// compressed here, or stored raw (bytes that do not decode) when marked
// corrupt.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/codec.hpp"
#include "manifest/embedded.hpp"

namespace manifest::testing {

// The table built here holds raw pointers and string views into the vectors of the same object.
// Anything got from files() reads through them, so the fixture must outlive it, and a member
// vector that grew after construction would leave the table pointing at freed memory.
class EmbeddedFixture {
public:
    EmbeddedFixture(std::map<std::string, std::string> files, std::vector<std::string> corrupt,
                    std::vector<std::string> script_hashes)
        : hashes_(std::move(script_hashes)) {
        for (auto& [key, content] : files) {
            std::vector<std::uint8_t> stored;
            if (std::find(corrupt.begin(), corrupt.end(), key) != corrupt.end()) {
                stored = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02};
            } else {
                stored = brotli_compress(content, 5);
            }
            keys_.push_back(key);
            // The offset is the blob size before this file is appended: if the first stream takes
            // 30 bytes, the second entry starts at 30. The key stays empty for now.
            entries_.push_back({{}, blob_.size(), stored.size()});
            blob_.insert(blob_.end(), stored.begin(), stored.end());
        }
        // Keys are linked only once keys_ has stopped growing, because a reallocation moves short
        // strings and would leave earlier views dangling.
        for (std::size_t i = 0; i < keys_.size(); ++i) entries_[i].key = keys_[i];
        for (auto& h : hashes_) hash_views_.push_back(h);
        table_ = {blob_.data(), blob_.size(), entries_.data(), entries_.size(),
                  hash_views_.data(), hash_views_.size(), nullptr, 0};
    }
    EmbeddedFiles files() const { return EmbeddedFiles(table_); }

private:
    std::vector<std::string> keys_, hashes_;
    std::vector<std::string_view> hash_views_;
    std::vector<std::uint8_t> blob_;
    std::vector<EmbeddedEntry> entries_;
    EmbeddedTable table_{};
};

}  // namespace manifest::testing
