/*
 * Checks which plugin calls the app's pages may make. A permission set is built from grant
 * declarations and asked about calls described by plugin, command, window label, origin and, for
 * opening links, a URL. The main table runs the app's real grants, so a change to them has to be
 * matched here. Later tests check that the app context gives the same kind of answer, and try the
 * glob matcher by itself along with the build error that a malformed pattern causes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "manifest/context.hpp"
#include "manifest/permissions.hpp"

namespace {

using platform::PluginCall;

TEST(ManifestPermissions, GrantsByWindowOriginAndScope) {
    auto set = manifest::PermissionSet::build(manifest::grant_decls());
    ASSERT_TRUE(set) << set.error();
    const std::string app = "inkveil://localhost";
    struct Case {
        PluginCall call;
        bool allowed;
        std::string refusal_part;  // the refusal names the command and why
    };
    // The last field of a call is its URL, and {} means that none was given, which open_url
    // refuses with a message of its own. Labels and origins must match as a whole: "mainx" is not
    // "main", and an origin that only begins with the app's is refused, as is an empty one.
    // "httpx" fails in the same way, although it begins with an allowed scheme. When timer-toast
    // tries to open an https link the refusal names the window, not the scope, since no grant
    // gives that window the command.
    const Case cases[] = {
        {{"event", "listen", "main", app, {}}, true, ""},
        {{"event", "unlisten", "main", app, {}}, true, ""},
        {{"dialog", "ask", "main", app, {}}, true, ""},
        {{"dialog", "confirm", "main", app, {}}, true, ""},
        {{"dialog", "save", "main", app, {}}, true, ""},
        {{"notification", "notify", "main", app, {}}, true, ""},
        {{"window", "inner_size", "main", app, {}}, true, ""},
        {{"opener", "open_url", "main", app, "https://example.com/download"}, true, ""},
        {{"opener", "open_url", "main", app, "mailto:someone@example.com"}, true, ""},
        {{"opener", "open_url", "main", app, "tel:+4912345"}, true, ""},
        {{"opener", "open_url", "main", app, "http://example.com"}, true, ""},
        {{"event", "listen", "timer-toast", app, {}}, true, ""},
        {{"event", "unlisten", "timer-toast", app, {}}, true, ""},

        {{"opener", "open_url", "main", app, "file:///etc/passwd"}, false, "plugin:opener|open_url not allowed: URL `file:///etc/passwd`"},
        {{"opener", "open_url", "main", app, "javascript:alert(1)"}, false, "outside the allowed scope"},
        {{"opener", "open_url", "main", app, "httpx://example.com"}, false, "outside the allowed scope"},
        {{"opener", "open_url", "main", app, {}}, false, "plugin:opener|open_url not allowed: no URL"},
        {{"dialog", "ask", "timer-toast", app, {}}, false, "plugin:dialog|ask not allowed for window `timer-toast`"},
        {{"opener", "open_url", "timer-toast", app, "https://example.com"}, false, "not allowed for window `timer-toast`"},
        {{"event", "emit", "timer-toast", app, {}}, false, "plugin:event|emit not allowed for window `timer-toast`"},
        {{"event", "listen", "cursor-highlight", app, {}}, false, "plugin:event|listen not allowed for window `cursor-highlight`"},
        {{"dialog", "ask", "cursor-circle-highlight", app, {}}, false, "not allowed for window `cursor-circle-highlight`"},
        {{"event", "listen", "mainx", app, {}}, false, "not allowed for window `mainx`"},
        {{"dialog", "ask", "main", "https://evil.example", {}}, false, "plugin:dialog|ask not allowed from origin `https://evil.example`"},
        {{"event", "listen", "main", "inkveil://localhost.evil", {}}, false, "not allowed from origin"},
        {{"event", "listen", "main", "", {}}, false, "not allowed from origin"},
        {{"window", "set_position", "main", app, {}}, false, "plugin:window|set_position not allowed"},
        {{"window", "hide", "main", app, {}}, false, "plugin:window|hide not allowed"},
        {{"global-shortcut", "register", "main", app, {}}, false, "plugin:global-shortcut|register not allowed"},
    };
    for (const auto& c : cases) {
        auto result = (*set)->check(c.call);
        const std::string name = "plugin:" + c.call.plugin + "|" + c.call.command + " in " + c.call.window_label;
        EXPECT_EQ(result.ok(), c.allowed) << name;
        // A wrong verdict has already been reported above; this guard keeps error() from being
        // read on a call that was allowed.
        if (!c.allowed && !result.ok()) {
            EXPECT_NE(result.error().find(c.refusal_part), std::string::npos) << name << ": " << result.error();
            // Whatever the reason for a refusal, its text has to name the full command.
            EXPECT_NE(result.error().find("plugin:" + c.call.plugin + "|" + c.call.command), std::string::npos);
        }
    }
}

// One allowed and one refused call are enough here: they show that the context asks the permission
// set, whose rules are covered by the table above.
TEST(ManifestPermissions, ContextCarriesTheCheck) {
    auto ctx = manifest::build_app_context();
    ASSERT_TRUE(ctx) << ctx.error();
    EXPECT_TRUE(ctx->check_plugin_call({"event", "listen", "timer-toast", "inkveil://localhost", {}}));
    EXPECT_FALSE(ctx->check_plugin_call({"dialog", "confirm", "cursor-highlight", "inkveil://localhost", {}}));
}

TEST(ManifestPermissions, Globs) {
    struct Case { const char* pattern; const char* text; bool match; };
    const Case cases[] = {
        {"main", "main", true},       {"main", "main2", false},   {"main", "mai", false},
        {"*", "", true},              {"*", "anything", true},    {"timer-*", "timer-toast", true},
        {"timer-*", "timer", false},  {"*-highlight", "cursor-highlight", true},
        {"a?c", "abc", true},         {"a?c", "ac", false},       {"[ab]x", "bx", true},
        {"[!ab]x", "bx", false},      {"[a-c]", "b", true},       {"[a-c]", "d", false},
        {"\\*", "*", true},           {"\\*", "x", false},        {"https://*", "https://a/b?c", true},
        {"a*b*c", "aXbYbZc", true},   {"a*b*c", "aXbYbZ", false},
    };
    for (const auto& c : cases) {
        auto glob = manifest::Glob::compile(c.pattern);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.text), c.match) << c.pattern << " vs " << c.text;
    }
    // These are an unclosed class, an escape with nothing after it and a range that runs
    // backwards. Each is an error at compile time, not a pattern that quietly matches nothing.
    for (const char* bad : {"[abc", "x\\", "[z-a]"}) EXPECT_FALSE(manifest::Glob::compile(bad)) << bad;

    // A grant with a pattern that does not compile fails the build of the set.
    manifest::GrantDecl broken{{"[main"}, {"inkveil://localhost"}, {}};
    // One bad pattern fails the whole build instead of being skipped, and the error quotes it so
    // that the faulty grant can be found.
    auto set = manifest::PermissionSet::build({broken});
    ASSERT_FALSE(set);
    EXPECT_NE(set.error().find("[main"), std::string::npos);
}

}  // namespace
