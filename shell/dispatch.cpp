/*
 * Routes a page's call to the command of that name and hands back its reply. The features' tables
 * are joined on the first call and then only read, so later calls share one table without a lock.
 * A command tied to a window is checked against the calling window before its body can run.
 */
#include <algorithm>

#include "drawings/drawings.hpp"
#include "highlight/highlight.hpp"
#include "overlay/overlay.hpp"
#include "settings/settings.hpp"
#include "shell/shell.hpp"
#include "timer/timer.hpp"

namespace inkveil {

namespace {

// Every feature's page commands, gathered once.
const CommandTable& command_table() {
    static const CommandTable table = [] {
        CommandTable all;
        for (CommandTable part : {timer_commands(), overlay_commands(), settings_commands(), highlight_commands(),
                                  drawings_commands()})
            std::move(part.begin(), part.end(), std::back_inserter(all));
        return all;
    }();
    return table;
}

}  // namespace

bool dispatch_command(platform::CommandCall call) {
    const auto& table = command_table();
    // The first match wins, so a name bound twice runs the command of the earlier table.
    const auto found = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == call.name; });
    // An unknown name returns false with no reply sent.
    if (found == table.end()) return false;
    auto reply = !found->window.empty() && call.window_label != found->window
                     ? platform::Reply::reject(nlohmann::json(std::string(found->name) + " not allowed for window `" +
                                                              call.window_label + "`"))
                     : found->run(call);
    // Without a reply callback the command has still run; only its answer is dropped.
    if (call.reply) call.reply(std::move(reply));
    return true;
}

bool dispatch_command_shim(platform::CommandCall call) { return dispatch_command(std::move(call)); }

}  // namespace inkveil
