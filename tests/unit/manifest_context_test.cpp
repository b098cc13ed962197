/*
 * Checks the application context built from the manifest: identity, version, main window, icons
 * and the content security policy sent with served pages. Some tests build the context through
 * run_context_builder, which takes options such as an update address override, and others call
 * manifest::build_app_context directly. Each checks for success before reading the result, since
 * failures come back as values. The policy is followed from the function that composes it, through
 * the context, to the header of a served response.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "manifest/config.hpp"
#include "manifest/context.hpp"

namespace {

TEST(ManifestContext, IdentityAndPolicy) {
    auto ctx = run_context_builder();
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->product_name, "Inkveil");
    EXPECT_EQ(manifest::version(), "0.0.27");
    // The same version is checked as text and as three numbers, so both must be changed together
    // when it moves on.
    EXPECT_EQ(ctx->package_version.major, 0u);
    EXPECT_EQ(ctx->package_version.minor, 0u);
    EXPECT_EQ(ctx->package_version.patch, 27u);
    EXPECT_EQ(ctx->identifier, "com.fernwick.inkveil");
    EXPECT_EQ(ctx->content_security_policy, manifest::content_security_policy(manifest::update_origin()));

    auto start = ctx->serve("/");
    EXPECT_EQ(start.status, 200);
    // The policy is optional in a response, so its presence is asserted before it is read. Just
    // its two ends are compared here, because the middle depends on the update origin.
    ASSERT_TRUE(start.content_security_policy);
    EXPECT_TRUE(start.content_security_policy->starts_with("default-src 'self'; script-src 'self' 'unsafe-eval'"));
    EXPECT_TRUE(start.content_security_policy->ends_with("worker-src 'self' blob:"));
}

TEST(ManifestContext, MainWindowDeclaration) {
    auto ctx = manifest::build_app_context();
    ASSERT_TRUE(ctx) << ctx.error();
    ASSERT_EQ(ctx->windows.size(), 1u);
    const auto& w = ctx->windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Inkveil");
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_TRUE(w.maximized);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.resizable);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_FALSE(w.skip_taskbar);
    EXPECT_TRUE(w.focused);
    EXPECT_TRUE(w.accept_focus);
    EXPECT_TRUE(w.file_drop);
    EXPECT_FALSE(w.zoom_hotkeys);
}

TEST(ManifestContext, IconsAreOnePicture) {
    auto ctx = manifest::build_app_context();
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_EQ(ctx->default_icon_size, 32u);
    // 32 by 32 pixels at four bytes each make 4096. The context keeps a bare pointer to these
    // bytes, so they must outlive it.
    ASSERT_EQ(default_icon_rgba().size(), 4096u);
    EXPECT_EQ(ctx->default_icon_rgba, default_icon_rgba().data()) << "lent, not copied";

    auto png = tray_icon_png();
    auto decoded = platform::decode_png(png.data(), png.size());
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 32u);
    EXPECT_EQ(decoded->height, 32u);
    // The tray's PNG and the raw default icon are stored separately, so a change to one picture
    // without the other fails here.
    EXPECT_TRUE(std::memcmp(decoded->rgba.data(), ctx->default_icon_rgba, 4096) == 0);
    // 8-bit RGBA, not interlaced (IHDR bytes 24..28).
    ASSERT_GT(png.size(), 29u);
    // The 8-byte signature, 4-byte length, 4-byte type, width and height fill bytes 0 to 23, so
    // byte 24 is the bit depth, 25 the colour type, where 6 is RGBA, and 28 the interlace method.
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 0);
}

TEST(ManifestContext, PolicyNamesTheUpdateOriginOnlyWhenThereIsOne) {
    const std::string head = "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
                             "img-src 'self' data: blob:; font-src 'self' data:; ";
    // With an empty origin no stray space may be left after 'self'; with one, a single space
    // separates the two.
    EXPECT_EQ(manifest::content_security_policy(""), head + "connect-src 'self'; worker-src 'self' blob:");
    EXPECT_EQ(manifest::content_security_policy("https://updates.example.org:8443"),
              head + "connect-src 'self' https://updates.example.org:8443; worker-src 'self' blob:");
}

TEST(ManifestContext, FailureComesBackAsAValue) {
    manifest::ContextOptions options;
    options.fail_on_purpose = true;
    auto ctx = run_context_builder(options);
    ASSERT_FALSE(ctx);
    // The caller gets the failure as text with no line break, so it can be logged or shown as a
    // single line.
    EXPECT_EQ(ctx.error().find('\n'), std::string::npos) << "one line";
}

TEST(ManifestContext, UpdateAddressOverrideReplacesTheConnectOrigin) {
    auto ctx = run_context_builder({.update_url_override = "https://127.0.0.1:8443/raw/inkveil-app-latest-version.txt"});
    ASSERT_TRUE(ctx) << ctx.error();
    // The path of the override is dropped, leaving scheme, host and port. Searching with the
    // separators on both sides shows that nothing else stands in the directive beside 'self'.
    EXPECT_NE(ctx->content_security_policy.find("; connect-src 'self' https://127.0.0.1:8443; "), std::string::npos)
        << ctx->content_security_policy;
    // Searching for an empty string succeeds at position 0, so without this guard the check would
    // fail whenever no origin is built in.
    if (!manifest::update_origin().empty())
        EXPECT_EQ(ctx->content_security_policy.find(std::string(manifest::update_origin())), std::string::npos);
    auto start = ctx->serve("/");
    ASSERT_TRUE(start.content_security_policy);
    EXPECT_NE(start.content_security_policy->find("https://127.0.0.1:8443"), std::string::npos);

    // In order: not https, no path, a space in the host, an empty port, a port with a letter,
    // quotes in the host, and an empty host. A space or quote let through could add further
    // sources to the policy. The error must repeat the refused address.
    for (const char* bad : {"http://127.0.0.1:8443/x", "https://127.0.0.1:8443", "https://a b/x", "https://h:/x",
                            "https://h:99999a/x", "https://'none'/x", "https:///x"}) {
        auto refused = run_context_builder({.update_url_override = bad});
        ASSERT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().find(bad), std::string::npos) << refused.error();
    }
    // The host keeps its letter case, while the path and the query are cut off.
    EXPECT_EQ(manifest::https_origin_of("https://Updates.example-1.org/a/b.txt?x"), "https://Updates.example-1.org");
}

TEST(ManifestContext, SemanticVersions) {
    struct Case { const char* text; bool ok; std::uint64_t major = 0, minor = 0, patch = 0; };
    // Exactly three plain numbers are accepted. A lone 0 is fine but a leading zero is not, and
    // suffixes and signs are refused. The last row exceeds the 64-bit maximum of
    // 18446744073709551615, so it must be refused rather than wrap around.
    const Case cases[] = {
        {"0.0.27", true, 0, 0, 27}, {"1.20.300", true, 1, 20, 300}, {"0.0.0", true, 0, 0, 0},
        {"0.0", false}, {"0.0.27.1", false}, {"0.0.27-beta", false}, {"0.0.27+b", false},
        {"00.0.1", false}, {"a.b.c", false}, {"", false}, {"0..1", false}, {"-1.0.0", false},
        {"99999999999999999999.0.0", false},
    };
    for (const auto& c : cases) {
        auto v = manifest::parse_semver(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(v->major, c.major);
            EXPECT_EQ(v->minor, c.minor);
            EXPECT_EQ(v->patch, c.patch);
        }
    }
}

}  // namespace
