// Question, confirmation and message dialogs asked for by pages. They are
// modal for their window but answered asynchronously: the main loop keeps
// running while they are open.
#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

namespace {

// Carries one open dialog's command and callback from show_dialog to on_response. It lives on the
// heap because show_dialog returns long before the user answers.
struct Pending {
    std::string command;
    std::function<void(Reply)> done;
};

// Only the OK button counts as yes. Closing the dialog by its title bar or with Escape gives
// another response, so ask and confirm answer "false"; message answers "null" either way.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    const bool yes = response == GTK_RESPONSE_OK;
    // What the answer needs is taken out first, since pending is freed before done runs.
    auto done = std::move(pending->done);
    const bool is_message = pending->command == "message";
    delete pending;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    done(Reply::success(is_message ? "null" : (yes ? "true" : "false")));
}

}  // namespace

void GtkPlatform::show_dialog(Window* parent, const std::string& command, const nlohmann::json& args,
                              std::function<void(Reply)> done) {
    auto message = string_arg(args, "message");
    // Rejected before any widget or Pending exists, so there is nothing to clean up.
    if (!message) {
        done(Reply::reject("missing or invalid argument `message` for command plugin:dialog|" + command));
        return;
    }
    const std::string kind = string_arg(args, "kind").value_or("");
    // The command sets the default and a known kind overrides it: ask with kind "warning" shows a
    // warning, while an unknown kind leaves it a question.
    GtkMessageType type = command == "message" ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
    if (kind == "info") type = GTK_MESSAGE_INFO;
    if (kind == "warning") type = GTK_MESSAGE_WARNING;
    if (kind == "error") type = GTK_MESSAGE_ERROR;

    GtkWindow* owner = parent ? GTK_WINDOW(parent->window) : nullptr;
    // The page's text goes in through "%s", so a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s", message->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), string_arg(args, "title").value_or(context_.product_name).c_str());

    std::string ok_label, cancel_label;
    if (command == "ask") {
        ok_label = "_Yes";
        cancel_label = "_No";
    } else if (command == "confirm") {
        ok_label = "_OK";
        cancel_label = "_Cancel";
    } else {
        ok_label = "_OK";
    }
    if (auto l = string_arg(args, "okLabel")) ok_label = *l;
    // An empty cancel_label means no cancel button, so a message keeps its single button even if
    // the page sends cancelLabel.
    if (auto l = string_arg(args, "cancelLabel"); l && command != "message") cancel_label = *l;
    if (!cancel_label.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    // The overlay is always on top: the dialog must stay above it.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    auto* pending = new Pending{command, std::move(done)};
    // From here on_response owns pending and deletes it.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace platform::gtk
