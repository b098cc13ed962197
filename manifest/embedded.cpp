/*
 * Answers page requests from the compressed files in the embedded table. A request path is reduced
 * to a table key, a few candidate keys are tried in turn, and the first that unpacks becomes the
 * response. HTML pages also carry the policy, widened by their script hashes, while other files
 * get a content type from their bytes or extension. The table is only read and nothing is kept
 * between requests; validate() has to succeed before the first read, since lookups rely on its
 * order and bounds.
 */
#include "manifest/embedded.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "manifest/codec.hpp"

namespace manifest {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it stands. Output
        // is not scanned again: "%2541" gives "%41", not "A".
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Valid UTF-8 passes through; each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII
        // characters; they fall to the last branch, as do stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            // Narrowing the second byte is enough to bar overlong forms (after 0xE0 and 0xF0),
            // surrogates (after 0xED) and values above U+10FFFF (after 0xF4).
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need && i + j < s.size(); ++j) {
            unsigned char c = byte(i + j);
            unsigned char min = j == 1 ? lo : 0x80, max = j == 1 ? hi : 0xBF;
            if (c < min || c > max) break;
        }
        // j counts the lead byte plus the continuation bytes accepted. For E2 82 41 the loop stops
        // at j = 2 instead of 3, so one U+FFFD is written, i moves on by 2, and 41 is then read as
        // a plain "A".
        if (j == need + 1) {
            out.append(s.substr(i, need + 1));
        } else {
            out += kReplacement;
        }
        i += j;
    }
    return out;
}

bool starts_with_bytes(const std::vector<std::uint8_t>& bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

platform::Status EmbeddedFiles::validate() const {
    const EmbeddedTable& t = *table_;
    for (std::size_t i = 0; i < t.file_count; ++i) {
        const EmbeddedEntry& e = t.files[i];
        // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids an
        // overflow in offset + size. With a blob of 100 bytes, offset 90 and size 20 fail because
        // only 10 bytes remain.
        if (e.offset > t.blob_size || e.size > t.blob_size - e.offset) {
            return platform::fail("embedded file " + std::string(e.key) + " lies outside the stored data");
        }
        // The strict comparison rejects duplicates as well as disorder; the binary search in
        // find() needs this order.
        if (i > 0 && !(t.files[i - 1].key < e.key)) {
            return platform::fail("embedded file table is not sorted at " + std::string(e.key));
        }
    }
    return platform::ok();
}

const EmbeddedEntry* EmbeddedFiles::find(std::string_view key) const {
    const EmbeddedEntry* begin = table_->files;
    const EmbeddedEntry* end = begin + table_->file_count;
    auto it = std::lower_bound(begin, end, key, [](const EmbeddedEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound yields the first key not less than the one sought, which may be a different key
    // or the end, so equality is tested here.
    return it != end && it->key == key ? it : nullptr;
}

std::optional<std::vector<std::uint8_t>> EmbeddedFiles::read(std::string_view key) const {
    const EmbeddedEntry* entry = find(key);
    if (!entry) return std::nullopt;
    return brotli_decompress(table_->blob + entry->offset, entry->size);
}

std::vector<std::string> EmbeddedFiles::hashes_for_page(std::string_view key) const {
    std::vector<std::string> out(table_->script_hashes, table_->script_hashes + table_->script_hash_count);
    for (std::size_t i = 0; i < table_->page_count; ++i) {
        const PageHashes& page = table_->pages[i];
        if (page.key == key) out.insert(out.end(), page.hashes, page.hashes + page.count);
    }
    return out;
}

std::string request_key(std::string_view path) {
    // This happens before decoding, so a final "%2F" is not dropped here but acts as a separator
    // in the split below.
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Decoding comes before the split so that an encoded "%2e%2e" is treated as ".." too. The
    // parts below are views into this string, which must live until the key is joined.
    std::string decoded = utf8_lossy(percent_decode(path));
    std::string_view rest = decoded;
    if (rest.empty()) {
        rest = "index.html";
    } else if (rest.front() == '/') {
        rest.remove_prefix(1);
    }

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The extra step at i == rest.size() closes the last part, which has no separator after it.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '/' && rest[i] != '\\') continue;
        std::string_view part = rest.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // With no part left, ".." is simply ignored: "/a/../../b" adds "a", removes it, skips
            // the second ".." and ends as "/b".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string key;
    for (auto part : parts) {
        key += '/';
        key += part;
    }
    return key.empty() ? "/" : key;
}

std::string content_type_for(std::string_view key, const std::vector<std::uint8_t>& bytes) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with_bytes(bytes, "wOF2"sv)) return "font/woff2";
    if (starts_with_bytes(bytes, "wOFF"sv)) return "font/woff";
    // The sv suffix keeps the length of a literal that begins with a zero byte. Converted from a
    // plain C string it would be empty, and an empty prefix matches every file.
    if (starts_with_bytes(bytes, "\0asm"sv)) return "application/wasm";
    if (starts_with_bytes(bytes, "\0\1\0\0"sv) || starts_with_bytes(bytes, "true"sv)) return "font/ttf";
    if (starts_with_bytes(bytes, "OTTO"sv)) return "font/otf";
    if (starts_with_bytes(bytes, "GIF87a"sv) || starts_with_bytes(bytes, "GIF89a"sv)) return "image/gif";
    if (starts_with_bytes(bytes, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    // RIFF is a container shared with other formats, so the form name at byte 8, after the
    // four-byte length, has to match as well.
    if (starts_with_bytes(bytes, "RIFF"sv) && starts_with_bytes(bytes, "WEBP"sv, 8)) return "image/webp";

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kByExtension{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".woff2", "font/woff2"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
        {".ico", "image/x-icon"},
    }};
    // The comparison is case-sensitive, so ".PNG" finds no entry here. Order is not important, as
    // no listed extension is the ending of another.
    for (auto [ext, type] : kByExtension) {
        if (key.ends_with(ext)) return std::string(type);
    }
    return "application/octet-stream";
}

std::string policy_with_script_hashes(std::string_view csp, const std::vector<std::string>& hashes) {
    std::string out(csp);
    // The directive may start the text or follow a ";" (with blanks).
    std::size_t pos = 0;
    // Looks for script-src as a complete directive name. In "script-src-elem 'self'; script-src
    // 'self'" the first hit is followed by "-", so the search resumes after it and stops at the
    // second.
    while ((pos = out.find("script-src", pos)) != std::string::npos) {
        std::size_t before = out.find_last_not_of(' ', pos == 0 ? std::string::npos : pos - 1);
        bool starts_directive = pos == 0 || before == std::string::npos || out[before] == ';';
        std::size_t after = pos + std::string_view("script-src").size();
        bool whole_name = after == out.size() || out[after] == ' ' || out[after] == ';';
        if (starts_directive && whole_name) break;
        pos = after;
    }
    // Without a script-src directive the policy comes back unchanged and the hashes are not used.
    if (pos == std::string::npos) return out;
    // The hashes go in before the closing ";" and any blanks ahead of it, so "script-src 'self';
    // img-src x" becomes "script-src 'self' 'sha256-...'; img-src x".
    std::size_t end = out.find(';', pos);
    if (end == std::string::npos) end = out.size();
    while (end > pos && out[end - 1] == ' ') --end;
    std::string added;
    for (const auto& hash : hashes) {
        added += ' ';
        added += hash;
    }
    out.insert(end, added);
    return out;
}

platform::ServeResponse serve_embedded_file(const EmbeddedFiles& files, std::string_view csp,
                                            std::string_view path) {
    std::string key = request_key(path);
    // For the root key "/" the base is empty, so the third candidate is "/index.html" and not
    // "//index.html".
    std::string base = key == "/" ? std::string() : key;
    // "/draw" is tried as "/draw", "/draw.html" and "/draw/index.html", then "/index.html". An
    // unknown path is therefore answered with the start page and status 200.
    const std::string candidates[] = {key, key + ".html", base + "/index.html", "/index.html"};

    for (const auto& candidate : candidates) {
        auto bytes = files.read(candidate);
        if (!bytes) continue;
        platform::ServeResponse response;
        response.status = 200;
        if (candidate.ends_with(".html")) {
            response.content_type = "text/html";
            // Hashes are looked up by the candidate that was found, not by the requested key, so a
            // fallback page gets the hashes of its own inline scripts.
            response.content_security_policy = policy_with_script_hashes(csp, files.hashes_for_page(candidate));
        } else {
            response.content_type = content_type_for(candidate, *bytes);
        }
        // The move comes last because content_type_for still needs the bytes above.
        response.body = std::move(*bytes);
        return response;
    }

    // Reached only when "/index.html" itself is absent or does not decode, hence a server error
    // and not a 404.
    platform::ServeResponse response;
    response.status = 500;
    response.content_type = "text/plain";
    std::string message = "asset not found: " + key;
    response.body.assign(message.begin(), message.end());
    return response;
}

}  // namespace manifest
