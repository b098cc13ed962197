// The page bridge: script messages with a reply, program commands and the
// platform services pages may ask for.
#include <jsc/jsc.h>

#include <memory>

#include "platform/common/call_message.hpp"
#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

namespace {

constexpr const char* kHandlerName = "inkveil";

// The message handler exists only in this script world, which page scripts
// cannot reach, and only a window's top document gets the forwarder below:
// WebKit does not tell which frame sent a message, so frames inside the page
// must have no way to send one. The page talks to the forwarder through
// events on its window (see web/bridge.ts).
constexpr const char* kBridgeWorld = "inkveil-bridge";

constexpr const char* kForwarder = R"js((() => {
  const handler = window.webkit.messageHandlers.inkveil;
  window.addEventListener("inkveil:call", (event) => {
    const { id, text } = event.detail || {};
    if (typeof text !== "string") return;
    event.preventDefault();
    const answer = (ok, value) =>
      window.dispatchEvent(new CustomEvent("inkveil:reply", { detail: { id, ok, text: value } }));
    handler.postMessage(text).then(
      (reply) => answer(true, reply),
      (error) => answer(false, String(error && error.message !== undefined ? error.message : error)));
  });
})();)js";

// In every frame below the top one, calls are answered with a refusal naming
// the command; the handler is never touched there.
constexpr const char* kFrameRefusal = R"js((() => {
  if (window === window.top) return;
  window.addEventListener("inkveil:call", (event) => {
    const { id, text } = event.detail || {};
    if (typeof text !== "string") return;
    event.preventDefault();
    let cmd = "a call";
    try {
      const parsed = JSON.parse(text);
      if (parsed && typeof parsed.cmd === "string") cmd = parsed.cmd;
    } catch (e) {}
    const refusal = JSON.stringify(cmd + " refused: only the window's own page may call the native side");
    window.dispatchEvent(new CustomEvent("inkveil:reply", { detail: { id, ok: false, text: refusal } }));
  });
})();)js";

void add_world_script(WebKitUserContentManager* content, const char* source, WebKitUserContentInjectedFrames frames) {
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// Holds one pending answer to a page call. The answer goes out exactly once,
// on the main thread, from whichever thread replies; a call dropped without
// an answer is rejected so the page's promise still settles.
class ReplyBox {
public:
    ReplyBox(GtkPlatform* app, WebKitScriptMessageReply* reply, JSCContext* js)
        : app_(app), reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
    ReplyBox(const ReplyBox&) = delete;
    ReplyBox& operator=(const ReplyBox&) = delete;
    ~ReplyBox() {
        if (!done_.exchange(true)) deliver(Reply::reject("the command gave no answer"));
    }

    void finish(Reply r) {
        if (done_.exchange(true)) return;
        deliver(std::move(r));
    }

private:
    void deliver(Reply r) {
        auto run = [reply = reply_, js = js_, r = std::move(r)] {
            if (r.ok) {
                JSCValue* v = jsc_value_new_string(js, r.json_text.c_str());
                webkit_script_message_reply_return_value(reply, v);
                g_object_unref(v);
            } else {
                webkit_script_message_reply_return_error_message(reply, json_text(r.rejection).c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        if (app_->queue().on_main()) {
            run();
        } else if (!app_->queue().post(std::move(run))) {
            // Shutting down: the page goes away with the process.
        }
    }

    GtkPlatform* app_;
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    std::atomic<bool> done_{false};
};

std::string missing_arg(const char* name, const std::string& cmd) {
    return "missing or invalid argument `" + std::string(name) + "` for command " + cmd;
}

void handle_plugin_call(GtkPlatform* app, Window& w, const std::string& cmd, const nlohmann::json& args,
                        const std::shared_ptr<ReplyBox>& box) {
    // "plugin:<plugin>|<command>"
    const std::string rest = cmd.substr(7);
    const auto bar = rest.find('|');
    if (bar == std::string::npos) {
        box->finish(Reply::reject("Command " + cmd + " not found"));
        return;
    }
    PluginCall call;
    call.plugin = rest.substr(0, bar);
    call.command = rest.substr(bar + 1);
    call.window_label = w.decl.label;
    call.origin = kOrigin;
    if (call.plugin == "opener") call.url = string_arg(args, "url");

    if (!app->context().check_plugin_call) {
        box->finish(Reply::reject(cmd + " not allowed: no permissions are configured"));
        return;
    }
    if (Status st = app->context().check_plugin_call(call); !st) {
        box->finish(Reply::reject(st.error()));
        return;
    }

    if (call.plugin == "event" && (call.command == "listen" || call.command == "unlisten")) {
        auto event = string_arg(args, "event");
        if (!event) return box->finish(Reply::reject(missing_arg("event", cmd)));
        if (call.command == "unlisten") {
            w.listened.unlisten(*event);
        } else if (Status st = w.listened.listen(*event); !st) {
            return box->finish(Reply::reject(st.error()));
        }
        return box->finish(Reply::success("null"));
    }
    if (call.plugin == "dialog" && (call.command == "ask" || call.command == "confirm" || call.command == "message")) {
        app->show_dialog(&w, call.command, args, [box](Reply r) { box->finish(std::move(r)); });
        return;
    }
    if (call.plugin == "opener" && call.command == "open_url") {
        if (!call.url) return box->finish(Reply::reject(missing_arg("url", cmd)));
        Status st = app->open_url_checked(*call.url);
        return box->finish(st ? Reply::success("null") : Reply::reject(st.error()));
    }
    box->finish(Reply::reject("Command " + cmd + " not found"));
}

gboolean on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* app = static_cast<GtkPlatform*>(data);
    auto box = std::make_shared<ReplyBox>(app, reply, jsc_value_get_context(value));
    Window* w = app->find_window(content);
    if (!w) {
        box->finish(Reply::reject("call from an unknown webview"));
        return TRUE;
    }
    // Only the top document's forwarder sends messages; its document must be
    // the app's own.
    const char* uri = webkit_web_view_get_uri(w->view);
    const std::string origin = uri_origin(uri ? uri : "");
    if (origin != kOrigin) {
        box->finish(Reply::reject("calls from " + (origin.empty() ? std::string(uri ? uri : "an unknown page") : origin) +
                                  " are not allowed"));
        return TRUE;
    }
    if (app->exiting()) {
        box->finish(Reply::reject("the application is shutting down"));
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        box->finish(Reply::reject("a call must be sent as JSON text"));
        return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    auto msg = read_call_message(text ? text : "");
    g_free(text);
    if (!msg) {
        box->finish(Reply::reject(msg.error()));
        return TRUE;
    }
    const std::string cmd = std::move(msg->cmd);
    nlohmann::json args = std::move(msg->args);

    try {
        if (cmd.rfind("plugin:", 0) == 0) {
            handle_plugin_call(app, *w, cmd, args, box);
            return TRUE;
        }
        CommandCall call;
        call.name = cmd;
        call.args = std::move(args);
        call.window_label = w->decl.label;
        call.app = app->handle();
        call.reply = [box](Reply r) { box->finish(std::move(r)); };
        const bool handled = app->builder().dispatch && app->builder().dispatch(std::move(call));
        if (!handled) box->finish(Reply::reject("Command " + cmd + " not found"));
    } catch (const std::exception& e) {
        box->finish(Reply::reject(std::string(e.what())));
    }
    return TRUE;
}

}  // namespace

void GtkPlatform::attach_bridge(Window& w) {
    add_world_script(w.content, kForwarder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    add_world_script(w.content, kFrameRefusal, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    webkit_user_content_manager_register_script_message_handler_with_reply(w.content, kHandlerName, kBridgeWorld);
    g_signal_connect(w.content, "script-message-with-reply-received::inkveil", G_CALLBACK(on_message), this);
}

}  // namespace platform::gtk
