// Test build only: WebDriver may attach to the pages, and the update check
// goes to a local server. The tests name the version file, the download page
// and the server's self-signed certificate in the environment.
#include <cstdlib>
#include <utility>

#include "platform/linux/build_hooks.hpp"

namespace platform::gtk::build_hooks {

namespace {

std::string test_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context().product_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(self->context().package_version.major),
                                        static_cast<guint64>(self->context().package_version.minor),
                                        static_cast<guint64>(self->context().package_version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // A driver that asks for a new browsing context gets the first window:
    // there are no other views to give.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                         auto* app = static_cast<GtkPlatform*>(d);
                         const auto& decls = app->context().windows;
                         Window* w = decls.empty() ? nullptr : app->find_window(decls.front().label);
                         return w ? w->view : nullptr;
                     }),
                     self);
}

// Trusts the certificate in INKVEIL_TEST_TLS_CERT for the host of the
// version file only.
void trust_test_certificate(GtkPlatform& self, WebKitWebContext* context) {
    const std::string cert_file = test_env("INKVEIL_TEST_TLS_CERT");
    if (cert_file.empty()) return;
    const std::string url = test_env("INKVEIL_TEST_UPDATE_URL");
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    GError* error = nullptr;
    GTlsCertificate* cert = host ? g_tls_certificate_new_from_file(cert_file.c_str(), &error) : nullptr;
    if (cert) {
        webkit_web_context_allow_tls_certificate_for_host(context, cert, host);
        g_object_unref(cert);
    } else {
        self.print_stderr("test build: the certificate " + cert_file + " is not trusted for '" + url +
                          "': " + (error ? error->message : "INKVEIL_TEST_UPDATE_URL has no host") + "\n");
    }
    g_clear_error(&error);
    if (uri) g_uri_unref(uri);
}

}  // namespace

void before_webkit() {}

void prepare_web_context(GtkPlatform& app, WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
    trust_test_certificate(app, context);
}

bool first_view_automated() { return true; }

// The pages prefer these addresses.
std::string page_fields() {
    std::string fields;
    const std::pair<const char*, const char*> vars[] = {{"testUpdateUrl", "INKVEIL_TEST_UPDATE_URL"},
                                                        {"testDownloadUrl", "INKVEIL_TEST_DOWNLOAD_URL"}};
    for (const auto& [key, var] : vars) {
        const std::string value = test_env(var);
        if (!value.empty()) fields += std::string(", ") + key + ": " + json_text(value);
    }
    return fields;
}

}  // namespace platform::gtk::build_hooks
