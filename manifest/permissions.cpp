/*
 * Decides whether a page may run a plugin command. The constants declare named command sets,
 * grant_decls ties them to window patterns and origins, and PermissionSet::build compiles those
 * declarations into grants. PermissionSet::check then narrows the grants by command, window and
 * origin, and for opener calls by URL; the first stage that leaves nothing supplies the refusal
 * text. Window labels and URLs are matched with Glob, while origins are compared as whole strings.
 * The compiled sets keep pointers to their declarations, so a PermissionSetDecl must outlive the
 * PermissionSet built from it.
 */
#include "manifest/permissions.hpp"

#include <algorithm>

#include "manifest/config.hpp"

namespace manifest {

// ---------------------------------------------------------------- globs

platform::Result<Glob> Glob::compile(std::string_view pattern) {
    Glob glob;
    // Copied before parsing starts because the error texts below quote the whole pattern.
    glob.pattern_ = std::string(pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        Token token{Token::Literal, 0, false, {}};
        if (c == '*') {
            // Adjacent runs collapse into one token, so "a**b" compiles like "a*b". A second run
            // would match nothing more, yet match_from would try every split again for it. An
            // escaped star is a Literal and is not merged.
            if (!glob.tokens_.empty() && glob.tokens_.back().kind == Token::AnyRun) continue;
            token.kind = Token::AnyRun;
        } else if (c == '?') {
            token.kind = Token::AnyOne;
        } else if (c == '\\') {
            // The escaped character becomes a Literal whatever it is, so "\*" matches a star. A
            // backslash at the very end has nothing to escape and fails the compile.
            if (++i == pattern.size()) return platform::fail("pattern `" + glob.pattern_ + "` ends in an escape");
            token.literal = pattern[i];
        } else if (c == '[') {
            token.kind = Token::Set;
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '!') {
                token.negated = true;
                ++j;
            }
            // A "]" directly after "[" or "[!" is a member, not the end: "[]a]" matches "]" or
            // "a". It follows that "[]" alone counts as unclosed.
            bool first = true;
            for (; j < pattern.size() && (first || pattern[j] != ']'); ++j, first = false) {
                char lo = pattern[j], hi = lo;
                // A "-" makes a range when a character other than "]" follows it. "[a-z]" stores
                // the pair (a, z), while "[a-]" stores (a, a) and (-, -).
                if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
                    hi = pattern[j + 2];
                    j += 2;
                    if (hi < lo) return platform::fail("pattern `" + glob.pattern_ + "` has a reversed range");
                }
                token.ranges.emplace_back(lo, hi);
            }
            if (j >= pattern.size()) return platform::fail("pattern `" + glob.pattern_ + "` has an unclosed `[`");
            // Leaves i on the closing "]"; the loop's own increment then steps past it.
            i = j;
        } else {
            token.literal = c;
        }
        glob.tokens_.push_back(std::move(token));
    }
    return glob;
}

// Matches the tokens from t onwards against the whole of text. Tokens other than AnyRun consume
// one byte each, so "?" stands for a byte and not for a multi-byte character.
bool Glob::match_from(std::size_t t, std::string_view text) const {
    for (; t < tokens_.size(); ++t) {
        const Token& token = tokens_[t];
        if (token.kind == Token::AnyRun) {
            // Tries each length for the run, from nothing up to all the remaining text, and lets
            // the recursive call match the rest. For "*.b" on "a.b.b", skip 1 leaves ".b" over and
            // fails, and skip 3 succeeds.
            for (std::size_t skip = 0; skip <= text.size(); ++skip) {
                if (match_from(t + 1, text.substr(skip))) return true;
            }
            // The recursive calls have already covered the later tokens, so there is nothing left
            // for this loop to try.
            return false;
        }
        // Past this point the token needs a character. A trailing "*" is dealt with above, which
        // is why it can still match empty text.
        if (text.empty()) return false;
        char c = text.front();
        switch (token.kind) {
            case Token::Literal:
                if (c != token.literal) return false;
                break;
            case Token::AnyOne:
                break;
            case Token::Set: {
                bool in = std::any_of(token.ranges.begin(), token.ranges.end(),
                                      [c](auto r) { return c >= r.first && c <= r.second; });
                // Rejects a non-member of a plain set and a member of a negated one.
                if (in == token.negated) return false;
                break;
            }
            case Token::AnyRun:
                break;
        }
        text.remove_prefix(1);
    }
    // Matching is anchored at both ends: the pattern "main" does not match "main2", and an empty
    // pattern matches only empty text.
    return text.empty();
}

bool Glob::matches(std::string_view text) const { return match_from(0, text); }

// ---------------------------------------------------------------- the sets

namespace {

// The core's default set: the default sets of its nine areas. Window and
// webview areas only read; nothing here moves, shows, hides or restyles a
// window (those go through the program's own commands).
const PermissionSetDecl kCoreDefault{
    "core:default",
    {
        {"app", "version"}, {"app", "name"}, {"app", "identifier"},
        {"event", "listen"}, {"event", "unlisten"}, {"event", "emit"}, {"event", "emit_to"},
        {"image", "new"}, {"image", "from_bytes"}, {"image", "rgba"}, {"image", "size"},
        {"menu", "new"}, {"menu", "append"}, {"menu", "insert"}, {"menu", "remove"}, {"menu", "items"},
        {"menu", "popup"}, {"menu", "text"}, {"menu", "set_text"}, {"menu", "is_enabled"},
        {"menu", "set_enabled"}, {"menu", "is_checked"}, {"menu", "set_checked"},
        {"path", "resolve"}, {"path", "normalize"}, {"path", "join"}, {"path", "dirname"},
        {"path", "extname"}, {"path", "basename"}, {"path", "is_absolute"},
        {"resources", "close"},
        {"tray", "get"},
        {"webview", "list"}, {"webview", "position"}, {"webview", "size"}, {"webview", "toggle_devtools"},
        {"window", "list"}, {"window", "scale_factor"}, {"window", "inner_position"},
        {"window", "outer_position"}, {"window", "inner_size"}, {"window", "outer_size"},
        {"window", "is_fullscreen"}, {"window", "is_minimized"}, {"window", "is_maximized"},
        {"window", "is_focused"}, {"window", "is_decorated"}, {"window", "is_resizable"},
        {"window", "is_maximizable"}, {"window", "is_minimizable"}, {"window", "is_closable"},
        {"window", "is_visible"}, {"window", "title"}, {"window", "current_monitor"},
        {"window", "primary_monitor"}, {"window", "available_monitors"}, {"window", "monitor_from_point"},
        {"window", "cursor_position"}, {"window", "theme"}, {"window", "toggle_maximize"},
    },
    {},
};

const PermissionSetDecl kDialogDefault{
    "dialog:default",
    {{"dialog", "ask"}, {"dialog", "confirm"}, {"dialog", "message"}, {"dialog", "open"}, {"dialog", "save"}},
    {},
};

const PermissionSetDecl kNotificationDefault{
    "notification:default",
    {
        {"notification", "notify"}, {"notification", "is_permission_granted"},
        {"notification", "request_permission"}, {"notification", "permission_state"},
        {"notification", "list_channels"}, {"notification", "create_channel"},
        {"notification", "delete_channel"},
    },
    {},
};

// The scope patterns have to match the whole URL, and a scheme not listed, such as file:, matches
// none of them. They take effect in PermissionSet::check.
const PermissionSetDecl kOpenerDefault{
    "opener:default",
    {{"opener", "open_url"}, {"opener", "reveal_item_in_dir"}},
    {"mailto:*", "tel:*", "http://*", "https://*"},
};

// Narrower than the event part of the core set: a window granted only this can receive events but
// not emit them.
const PermissionSetDecl kEventListen{
    "event:listen-unlisten",
    {{"event", "listen"}, {"event", "unlisten"}},
    {},
};

std::string command_name(const platform::PluginCall& call) {
    return "plugin:" + call.plugin + "|" + call.command;
}

// Both parts must be equal; command names are not treated as patterns.
bool names(const PermissionSetDecl& set, const platform::PluginCall& call) {
    return std::any_of(set.commands.begin(), set.commands.end(), [&](const PluginCommand& c) {
        return c.plugin == call.plugin && c.command == call.command;
    });
}

}  // namespace

// Built on the first call and kept for the life of the program. The set pointers refer to the
// constants above, which have static storage as well, as the compiled sets require.
const std::vector<GrantDecl>& grant_decls() {
    static const std::vector<GrantDecl> grants{
        {{"main"}, {kAppOrigin}, {&kCoreDefault, &kDialogDefault, &kNotificationDefault, &kOpenerDefault}},
        {{"timer-toast"}, {kAppOrigin}, {&kEventListen}},
    };
    return grants;
}

// Stops at the first pattern that does not compile and returns its error, so a caller never
// receives a partly built set.
platform::Result<std::shared_ptr<const PermissionSet>> PermissionSet::build(const std::vector<GrantDecl>& grants) {
    auto set = std::make_shared<PermissionSet>();
    for (const auto& decl : grants) {
        Grant grant;
        for (auto pattern : decl.windows) {
            auto glob = Glob::compile(pattern);
            if (!glob) return platform::fail("window pattern does not compile: " + glob.error());
            grant.windows.push_back(std::move(*glob));
        }
        // Origins are copied into owned strings; of the declarations, just the PermissionSetDecl
        // is referred to later.
        grant.origins.assign(decl.origins.begin(), decl.origins.end());
        for (const PermissionSetDecl* set_decl : decl.sets) {
            CompiledSet compiled{set_decl, {}};
            for (auto pattern : set_decl->url_scope) {
                auto glob = Glob::compile(pattern);
                if (!glob) return platform::fail("URL scope pattern does not compile: " + glob.error());
                compiled.url_scope.push_back(std::move(*glob));
            }
            grant.sets.push_back(std::move(compiled));
        }
        set->grants_.push_back(std::move(grant));
    }
    return std::shared_ptr<const PermissionSet>(std::move(set));
}

// A grant has to fit as a whole: the window of one grant cannot be combined with the origin or the
// command of another.
platform::Status PermissionSet::check(const platform::PluginCall& call) const {
    const std::string name = command_name(call);

    // Grants that name the command, whatever their window. For event emit from `timer-toast` this
    // holds the `main` grant alone, so the refusal below is about the window and not about a
    // missing permission.
    std::vector<const Grant*> naming;
    for (const auto& grant : grants_) {
        if (std::any_of(grant.sets.begin(), grant.sets.end(), [&](const CompiledSet& s) { return names(*s.decl, call); })) {
            naming.push_back(&grant);
        }
    }
    if (naming.empty()) return platform::fail(name + " not allowed: no permission grants it");

    // Remembers that some grant fitted the window, so that an empty `granting` can be blamed on
    // the origin.
    bool window_matched = false;
    std::vector<const CompiledSet*> granting;
    for (const Grant* grant : naming) {
        bool window_ok = std::any_of(grant->windows.begin(), grant->windows.end(),
                                     [&](const Glob& g) { return g.matches(call.window_label); });
        if (!window_ok) continue;
        window_matched = true;
        if (std::find(grant->origins.begin(), grant->origins.end(), call.origin) == grant->origins.end()) continue;
        for (const CompiledSet& s : grant->sets) {
            // Keeps only the sets that name the command, so a URL scope listed in another set of
            // the same grant does not count.
            if (names(*s.decl, call)) granting.push_back(&s);
        }
    }
    if (!window_matched) return platform::fail(name + " not allowed for window `" + call.window_label + "`");
    if (granting.empty()) return platform::fail(name + " not allowed from origin `" + call.origin + "`");

    // open_url must carry a URL. Other opener commands, such as reveal_item_in_dir, go through the
    // scope check only when the call has one.
    if (call.plugin == "opener" && (call.command == "open_url" || call.url)) {
        if (!call.url) return platform::fail(name + " not allowed: no URL given");
        bool in_scope = false;
        for (const CompiledSet* s : granting) {
            // The scopes of the granting sets add up, and one match is enough. A set with an empty
            // scope adds nothing, so it lets no URL through.
            for (const Glob& glob : s->url_scope) {
                if (glob.matches(*call.url)) in_scope = true;
            }
        }
        if (!in_scope) return platform::fail(name + " not allowed: URL `" + *call.url + "` is outside the allowed scope");
    }
    return platform::ok();
}

}  // namespace manifest
