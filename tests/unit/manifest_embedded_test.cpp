/*
 * Checks how a request path is turned into an answer from the embedded file table: key
 * normalisation, fallback to another page, content type and the security policy with its script
 * hashes. The first tests run on small hand-made tables, where missing and undecodable files can
 * be arranged at will. The BuiltTable tests then run the same serving call on the table compiled
 * into the program, and work out their expected values from that table instead of writing them
 * down. A path that leads to no readable file is answered with the start page and status 200, and
 * only when that page cannot be read either does the answer become a 500.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "manifest/codec.hpp"
#include "manifest/config.hpp"
#include "manifest/embedded.hpp"
#include "manifest_embedded_fixture.hpp"

namespace {

using manifest::EmbeddedFiles;
using manifest::testing::EmbeddedFixture;
using manifest::serve_embedded_file;

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

const std::string kIndex = "<!doctype html><title>start</title>";

TEST(ManifestServe, FixtureFallbacksAndCorruptStreams) {
    // The content given for the corrupt file is dropped by the fixture, which stores undecodable
    // bytes in its place; if that text ever showed up in a body, the fixture would be at fault.
    EmbeddedFixture fx({{"/index.html", kIndex},
                        {"/about.html", "<p>about</p>"},
                        {"/docs/index.html", "<p>docs</p>"},
                        {"/broken.html", "never read"},
                        {"/assets/app.js", "run()"}},
                       {"/broken.html"}, {"'sha256-A'", "'sha256-B'"});
    const auto files = fx.files();
    const std::string csp = "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self'";
    struct Case { std::string path; std::string body; };
    // A path without an extension finds its page in two ways: "/about" through "/about.html", and
    // "/docs" through "/docs/index.html". The trailing slash of "/docs/" makes no difference, as
    // it is cut when the key is made.
    const Case cases[] = {
        {"/about", "<p>about</p>"},
        {"/docs", "<p>docs</p>"},
        {"/docs/", "<p>docs</p>"},
        {"/broken", kIndex},        // stored stream does not decode: next fallback
        {"/broken.html", kIndex},
        {"/nothing/here.js", kIndex},
    };
    for (const auto& c : cases) {
        auto r = serve_embedded_file(files, csp, c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(text(r.body), c.body) << c.path;
        EXPECT_EQ(r.content_type, "text/html") << c.path;
        // The table's hashes go at the end of the script-src directive, in table order, and the
        // other directives stay as they were. Fallback answers carry the same policy as pages
        // found directly.
        EXPECT_EQ(r.content_security_policy,
                  "default-src 'self'; script-src 'self' 'unsafe-eval' 'sha256-A' 'sha256-B'; style-src 'self'")
            << c.path;
    }
    // One undecodable stream makes its own read fail but leaves the table valid, so validate()
    // cannot stand in for reading every file.
    EXPECT_FALSE(files.read("/broken.html"));
    EXPECT_TRUE(files.validate());
}

TEST(ManifestServe, NoStartPageGives500) {
    // The start page is missing in the first round and stored but undecodable in the second; both
    // must end in the same 500.
    for (bool corrupt_start : {false, true}) {
        EmbeddedFixture fx(corrupt_start ? std::map<std::string, std::string>{{"/index.html", kIndex}, {"/a.js", "x"}}
                                         : std::map<std::string, std::string>{{"/a.js", "x"}},
                           corrupt_start ? std::vector<std::string>{"/index.html"} : std::vector<std::string>{}, {});
        auto r = serve_embedded_file(fx.files(), "default-src 'self'", "/missing");
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.content_type, "text/plain");
        // The plain-text body names the path that was asked for, so the failure can be traced to a
        // request.
        EXPECT_NE(text(r.body).find("/missing"), std::string::npos) << text(r.body);
        EXPECT_FALSE(r.content_security_policy);
        // The file that is there is still served.
        EXPECT_EQ(text(serve_embedded_file(fx.files(), "", "/a.js").body), "x");
    }
}

TEST(ManifestServe, RequestKeys) {
    // Escapes are decoded before the path is split, so "/%2Findex.html" becomes "//index.html" and
    // its empty segment is dropped. A cut-off sequence such as E2 82 is a valid beginning and
    // gives one U+FFFD, while ED A0 80 can never begin a character and gives one for each byte.
    // The empty path and "/" map to the start page, yet "/.." ends as a bare "/", so that mapping
    // looks at the path as it came in.
    const std::pair<std::string, std::string> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index", "/index"},
        {"/fonts/", "/fonts"},
        {"/a%20b.json", "/a b.json"},
        {"/%2Findex.html", "/index.html"},
        {"/assets\\app.js", "/assets/app.js"},
        {"\\assets\\app.js", "/assets/app.js"},
        {"/a/%", "/a/%"},                 // not an escape: kept
        {"/a/%zz", "/a/%zz"},
        {"/%C3%A9", "/\xC3\xA9"},         // UTF-8 passes through
        {"/%FFx", "/\xEF\xBF\xBDx"},      // invalid byte: U+FFFD
        {"/%E2%82", "/\xEF\xBF\xBD"},     // truncated sequence: one U+FFFD
        {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        // Keys are normalised: ".." never climbs above the root.
        {"/../../etc/passwd", "/etc/passwd"},
        {"/assets/../index.html", "/index.html"},
        {"/%2E%2E/%2e%2e/x", "/x"},
        {"/..\\..\\x", "/x"},
        {"//a//./b", "/a/b"},
        {"/..", "/"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(manifest::request_key(path), key) << path;
}

TEST(ManifestServe, ContentTypes) {
    auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of each literal. Without it the wasm and ttf samples, which
    // begin with a NUL byte, would turn into empty views and no longer test detection by content.
    // The last case has no bytes at all and falls back to the extension.
    const std::tuple<std::string, std::string_view, std::string> cases[] = {
        {"/x.js", "let a", "text/javascript"},
        {"/x.css", "a{}", "text/css"},
        {"/x.json", "{}", "application/json"},
        {"/x.svg", "<svg/>", "image/svg+xml"},
        {"/x.txt", "hi", "text/plain"},
        {"/x.bin", "??", "application/octet-stream"},
        {"/noext", "??", "application/octet-stream"},
        // The bytes win over the name where they show the kind.
        {"/x.bin", "\x89PNG\r\n\x1a\n...."sv, "image/png"},
        {"/font", "wOF2...."sv, "font/woff2"},
        {"/font.woff2", "wOF2...."sv, "font/woff2"},
        {"/font.woff", "wOFF...."sv, "font/woff"},
        {"/m.wasm", "\0asm\1\0\0\0"sv, "application/wasm"},
        {"/f.ttf", "\0\1\0\0...."sv, "font/ttf"},
        {"/f.woff2", ""sv, "font/woff2"},
    };
    for (const auto& [key, content, type] : cases) EXPECT_EQ(manifest::content_type_for(key, bytes(content)), type) << key;
}

// ---------------------------------------------------------------- the built table

class BuiltTable : public ::testing::Test {
protected:
    EmbeddedFiles files{manifest::built_embedded_table()};
    std::string csp = manifest::content_security_policy();

    // Returns the first match in table order, or an empty string if there is none; callers assert
    // that it is not empty before using it as a key.
    std::string first_key(std::string_view prefix, std::string_view suffix) const {
        const auto& t = files.table();
        for (std::size_t i = 0; i < t.file_count; ++i) {
            std::string_view k = t.files[i].key;
            if (k.starts_with(prefix) && k.ends_with(suffix)) return std::string(k);
        }
        return {};
    }
    // Hashes each script afresh from its decoded bytes instead of taking the hashes stored in the
    // table, so stale stored hashes make the comparison fail. The result is compared as a string,
    // so the order of the scripts in the table counts too.
    std::string expected_html_policy() const {
        std::vector<std::string> hashes;
        const auto& t = files.table();
        for (std::size_t i = 0; i < t.file_count; ++i) {
            if (!t.files[i].key.ends_with(".js")) continue;
            auto script = files.read(t.files[i].key);
            EXPECT_TRUE(script) << t.files[i].key;
            if (script) hashes.push_back(manifest::script_hash(text(*script)));
        }
        std::string policy = csp;
        std::string joined;
        for (const auto& h : hashes) joined += " " + h;
        // The policy must contain "; style-src": without it find() returns npos and insert()
        // throws std::out_of_range.
        policy.insert(policy.find("; style-src"), joined);
        return policy;
    }
};

TEST_F(BuiltTable, EveryStoredFileDecodesAndTheTableIsSound) {
    ASSERT_TRUE(files.validate());
    const auto& t = files.table();
    ASSERT_GT(t.file_count, 0u);
    for (std::size_t i = 0; i < t.file_count; ++i) EXPECT_TRUE(files.read(t.files[i].key)) << t.files[i].key;
    EXPECT_TRUE(files.read("/index.html"));
    EXPECT_TRUE(files.read("/favicon.png"));
    // Equal counts mean that the start page adds no hash of its own to those shared by the whole
    // table.
    EXPECT_EQ(files.hashes_for_page("/index.html").size(), t.script_hash_count) << "the start page has no inline script";
}

TEST_F(BuiltTable, StartPageAnswers) {
    const auto index = files.read("/index.html");
    ASSERT_TRUE(index);
    const std::string policy = expected_html_policy();
    // A missing script under "/assets/" also gets the start page, not a 404, and so does
    // "/fonts/", although files lie below it. "%69" decodes to "i", which makes that path the
    // start page itself.
    for (std::string path : {"/", "", "/index", "/index.html", "/fonts/", "/assets/does-not-exist.js",
                             "/%69ndex.html", "/no/such/page"}) {
        auto r = serve_embedded_file(files, csp, path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.content_type, "text/html") << path;
        EXPECT_TRUE(r.body == *index) << path;
        EXPECT_EQ(r.content_security_policy, policy) << path;
    }
}

TEST_F(BuiltTable, FilesKeepTheirTypeAndCarryNoPolicy) {
    // Keys are looked up by folder and extension, so the test keeps working when the names of the
    // built assets change.
    const std::string script = first_key("/assets/", ".js");
    const std::string style = first_key("/assets/", ".css");
    const std::string font = first_key("/fonts/", ".woff2");
    ASSERT_FALSE(script.empty());
    ASSERT_FALSE(style.empty());
    ASSERT_FALSE(font.empty());
    const std::pair<std::string, std::string> cases[] = {
        {script, "text/javascript"}, {style, "text/css"}, {font, "font/woff2"}, {"/favicon.png", "image/png"}};
    for (const auto& [key, type] : cases) {
        auto r = serve_embedded_file(files, csp, key);
        EXPECT_EQ(r.status, 200) << key;
        EXPECT_EQ(r.content_type, type) << key;
        EXPECT_FALSE(r.content_security_policy) << key;
        EXPECT_TRUE(r.body == *files.read(key)) << key;
    }

    // The same font through a percent-encoded path and through backslashes.
    std::string encoded = font;
    // Only the last dot is escaped, so a key like "/fonts/a.woff2" is requested as
    // "/fonts/a%2Ewoff2".
    encoded.replace(encoded.rfind('.'), 1, "%2E");
    std::string backslashed = font;
    // The first slash is kept and the later ones are turned, as in "/fonts\a.woff2".
    std::replace(backslashed.begin() + 1, backslashed.end(), '/', '\\');
    for (const auto& path : {encoded, backslashed}) {
        auto r = serve_embedded_file(files, csp, path);
        EXPECT_EQ(r.content_type, "font/woff2") << path;
        EXPECT_FALSE(r.content_security_policy) << path;
        EXPECT_TRUE(r.body == *files.read(font)) << path;
    }
}

}  // namespace
