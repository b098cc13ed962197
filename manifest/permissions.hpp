// Which platform services (plugin commands) the pages of each window may use.
// The program's own commands are not checked here.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace manifest {

// A label pattern: "*" any run of characters, "?" one character, "[...]" a
// set (a leading "!" negates, "a-z" ranges), "\" escapes the next character.
class Glob {
public:
    static platform::Result<Glob> compile(std::string_view pattern);
    bool matches(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }

private:
    struct Token {
        enum Kind { Literal, AnyOne, AnyRun, Set } kind;
        char literal = 0;
        bool negated = false;
        std::vector<std::pair<char, char>> ranges;
    };
    bool match_from(std::size_t token, std::string_view text) const;
    std::string pattern_;
    std::vector<Token> tokens_;
};

struct PluginCommand {
    std::string_view plugin;
    std::string_view command;
};

// A named set of commands a plugin (or the core) publishes; `url_scope`
// restricts the opener's URLs.
struct PermissionSetDecl {
    std::string_view name;
    std::vector<PluginCommand> commands;
    std::vector<std::string_view> url_scope;
};

// Grants as written: the windows (label patterns), the origins, the sets.
struct GrantDecl {
    std::vector<std::string_view> windows;
    std::vector<std::string_view> origins;
    std::vector<const PermissionSetDecl*> sets;
};

// The program's grants.
const std::vector<GrantDecl>& grant_decls();

class PermissionSet {
public:
    // Compiles every pattern once; fails on a pattern that does not compile.
    static platform::Result<std::shared_ptr<const PermissionSet>> build(const std::vector<GrantDecl>& grants);

    // Ok, or the refusal text naming the command.
    platform::Status check(const platform::PluginCall& call) const;

private:
    struct CompiledSet {
        const PermissionSetDecl* decl;
        std::vector<Glob> url_scope;
    };
    struct Grant {
        std::vector<Glob> windows;
        std::vector<std::string> origins;
        std::vector<CompiledSet> sets;
    };
    std::vector<Grant> grants_;
};

}  // namespace manifest
