// Request paths reach serve_embedded_file over a small table. The key a path
// names must stay under the root (no "..", "." or empty parts, no
// backslash), be valid UTF-8, and every answer is a served file or a 500.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "manifest/embedded.hpp"
#include "tests/unit/manifest_embedded_fixture.hpp"

namespace {

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

void check_key(const std::string& key) {
    if (key.empty() || key[0] != '/') std::abort();
    if (key.find('\\') != std::string::npos) std::abort();
    if (key != "/") {
        if (key.back() == '/') std::abort();
        std::size_t start = 1;
        while (start <= key.size()) {
            std::size_t end = key.find('/', start);
            if (end == std::string::npos) end = key.size();
            const std::string_view part(key.data() + start, end - start);
            if (part.empty() || part == "." || part == "..") std::abort();
            start = end + 1;
        }
    }
    if (!valid_utf8(key)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Files stored as the build stores them; "/broken.html" holds bytes that do not decode.
    static const manifest::testing::EmbeddedFixture fixture(
        {
            {"/assets/app.js", "run()"},
            {"/broken.html", ""},
            {"/docs/index.html", "<p>docs</p>"},
            {"/fonts/a b.woff2", "wOF2...."},
            {"/index.html", "<!doctype html><title>start</title>"},
            {"/\xC3\xA9t\xC3\xA9.html", "<p>summer</p>"},
        },
        {"/broken.html"}, {"'sha256-AAAA'"});
    static const manifest::EmbeddedFiles files = fixture.files();
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    check_key(manifest::request_key(path));
    const auto r = manifest::serve_embedded_file(files, "default-src 'self'; script-src 'self'", path);
    if (r.status == 200) {
        if (r.content_type.empty()) std::abort();
        if (r.content_type == "text/html" && !r.content_security_policy) std::abort();
    } else if (r.status != 500 || r.content_security_policy) {
        std::abort();
    }
    return 0;
}
