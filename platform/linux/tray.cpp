// The tray icon (StatusNotifier through libayatana-appindicator3) and its menu.
#include <fcntl.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "platform/linux/gtk_platform.hpp"

namespace platform {

// One tray icon and what its menu needs. It is held through shared pointers, while click handlers
// and the owners() map keep only weak ones, so neither prolongs its life.
struct TrayIcon {
    AppIndicator* indicator = nullptr;
    MenuRef menu;
    MenuHandler on_menu;
    GtkWidget* gtk_menu = nullptr;
    // Holds the items' accelerators, which the indicator publishes as each
    // item's shortcut; the keys themselves are the global shortcuts.
    GtkAccelGroup* accels = nullptr;
};

namespace gtk {

namespace {

// Menu widgets by entry; main thread only.
std::map<const MenuEntry*, GtkWidget*>& widgets() {
    static std::map<const MenuEntry*, GtkWidget*> map;
    return map;
}

// The tray whose menu holds an entry; main thread only.
std::map<const MenuEntry*, std::weak_ptr<TrayIcon>>& owners() {
    // Weak, so this static map does not keep a tray alive; users must lock the pointer and cope
    // with null.
    static std::map<const MenuEntry*, std::weak_ptr<TrayIcon>> map;
    return map;
}

struct Accelerator {
    guint key;
    GdkModifierType mods;
};

// A display text such as "Ctrl+Shift+/" as a GTK key and modifiers; nothing
// when the text names something else.
std::optional<Accelerator> parse_accelerator(const std::string& text) {
    // The lookup is exact and case-sensitive: "ctrl" is not a known modifier, so the whole text is
    // refused.
    static const std::map<std::string, GdkModifierType> modifiers = {
        {"Ctrl", GDK_CONTROL_MASK}, {"Control", GDK_CONTROL_MASK}, {"Shift", GDK_SHIFT_MASK},
        {"Alt", GDK_MOD1_MASK},     {"Super", GDK_SUPER_MASK}};
    // "Ctrl+Shift+/" becomes "Ctrl", "Shift" and "/": the last part is the key and those before it
    // are modifiers, giving the control and shift masks with the slash key.
    gchar** parts = g_strsplit(text.c_str(), "+", -1);
    const guint n = g_strv_length(parts);
    std::optional<Accelerator> result;
    // At least one modifier is required, so a bare "F5" gives nothing. "Ctrl++" splits into "Ctrl"
    // and two empty parts; the empty middle part is no modifier, so that gives nothing either.
    if (n >= 2) {
        Accelerator a{0, GdkModifierType(0)};
        bool known = true;
        for (guint i = 0; i + 1 < n && known; ++i) {
            auto it = modifiers.find(parts[i]);
            known = it != modifiers.end();
            if (known) a.mods = GdkModifierType(a.mods | it->second);
        }
        const char* key = parts[n - 1];
        // A single character is looked up by its Unicode value and lowered, so "Ctrl+D" and
        // "Ctrl+d" give the same key; longer parts are GDK key names. An empty part leaves the key
        // at 0, which the check below refuses.
        if (g_utf8_strlen(key, -1) == 1)
            a.key = gdk_keyval_to_lower(gdk_unicode_to_keyval(g_utf8_get_char(key)));
        else if (*key)
            a.key = gdk_keyval_from_name(key);
        // gdk_keyval_from_name answers VoidSymbol for a name it does not know.
        if (known && a.key != 0 && a.key != GDK_KEY_VoidSymbol && gtk_accelerator_valid(a.key, a.mods)) result = a;
    }
    // The key text points into this array, so it can be freed only after the last look at it.
    g_strfreev(parts);
    return result;
}

// An accelerator that GTK can carry is given to the item itself; any other
// stays in the label after a tab.
std::string item_label(const MenuEntry& e) {
    // Uses the same parser as build_widget, so an accelerator appears either as the item's
    // shortcut or in its label, but not in both.
    return e.accelerator && !parse_accelerator(*e.accelerator) ? e.text + "\t" + *e.accelerator : e.text;
}

// What a click handler needs, one per clickable item. The weak pointers let a late click find that
// its tray or entry has gone.
struct Activation {
    GtkPlatform* app;
    std::weak_ptr<TrayIcon> tray;
    std::weak_ptr<MenuEntry> entry;
};

void on_activate(GtkMenuItem*, gpointer data) {
    auto* a = static_cast<Activation*>(data);
    auto tray = a->tray.lock();
    auto entry = a->entry.lock();
    // The locked pointers also keep the tray and the entry alive until the click has been handled.
    if (!tray || !entry || a->app->exiting()) return;
    a->app->menu_entry_clicked(*tray, entry->id);
}

// Declared ahead because fill_menu and build_widget call each other to build nested submenus.
GtkWidget* build_widget(GtkPlatform* app, const std::shared_ptr<TrayIcon>& tray, const MenuItemRef& e);

void fill_menu(GtkPlatform* app, const std::shared_ptr<TrayIcon>& tray, GtkWidget* menu,
               const std::vector<MenuItemRef>& entries) {
    for (const auto& e : entries)
        if (e) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_widget(app, tray, e));
}

GtkWidget* build_widget(GtkPlatform* app, const std::shared_ptr<TrayIcon>& tray, const MenuItemRef& e) {
    // Returns before the maps are filled: a later change of a separator's text or state updates
    // the entry only.
    if (e->kind == MenuKind::Separator) return gtk_separator_menu_item_new();
    GtkWidget* item = gtk_menu_item_new_with_label(item_label(*e).c_str());
    gtk_widget_set_sensitive(item, e->enabled);
    // Needs tray->accels, which do_build_tray therefore creates before it fills the menu.
    if (auto a = e->accelerator ? parse_accelerator(*e->accelerator) : std::nullopt)
        gtk_widget_add_accelerator(item, "activate", tray->accels, a->key, a->mods, GTK_ACCEL_VISIBLE);
    // A submenu gets a GtkMenu even when it has no children, so do_submenu_append has something to
    // add to later. It gets no click handler of its own.
    if (e->kind == MenuKind::Submenu) {
        GtkWidget* sub = gtk_menu_new();
        fill_menu(app, tray, sub, e->children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    } else {
        // The signal connection owns the Activation: GLib calls the deleter when the handler is
        // released.
        g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Activation{app, tray, e},
                              [](gpointer d, GClosure*) { delete static_cast<Activation*>(d); },
                              static_cast<GConnectFlags>(0));
    }
    // Both maps are filled together, since do_submenu_append needs the widget and its tray.
    // Building an entry again replaces what was stored for it.
    widgets()[e.get()] = item;
    owners()[e.get()] = tray;
    return item;
}

// 64-bit FNV-1a over the size and pixels: the icon's file name. The indicator
// only reloads its icon when given a new file name.
std::uint64_t icon_hash(const IconPixels& icon) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    // The size goes in byte by byte, lowest first, so 16x32 and 32x16 icons with the same pixel
    // bytes still feed different input to the hash.
    for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(icon.width >> (8 * i)));
    for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(icon.height >> (8 * i)));
    for (auto b : icon.rgba) mix(b);
    return h;
}

// A private folder (0700, ours, not a link) for the icon files.
Result<std::string> icon_folder(const std::string& identifier) {
    std::string dir = std::string(g_get_user_runtime_dir()) + "/" + identifier + "-tray";
    // A folder left by an earlier run is accepted here and must then pass the checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + dir + ": " + std::strerror(errno));
    struct stat st {};
    // lstat looks at a symbolic link itself, not its target, so a link fails the folder test.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return fail("the tray icon folder " + dir + " is not a folder of this user");
    // An existing folder may have other permissions, and the umask can narrow those given to
    // mkdir.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return fail("cannot make " + dir + " private: " + std::strerror(errno));
    return dir;
}

// Returns the path of a PNG named after its content, so asking again for the same pixels gives the
// same path.
Result<std::string> icon_file(const std::string& identifier, const IconPixels& icon) {
    auto dir = icon_folder(identifier);
    if (!dir) return dir;
    char name[64];
    std::snprintf(name, sizeof name, "/icon-%016llx.png", static_cast<unsigned long long>(icon_hash(icon)));
    std::string path = *dir + name;
    // A file under this name got there by the rename below, after all its bytes were written, so
    // it is reused without encoding again.
    if (::access(path.c_str(), R_OK) == 0) return path;

    auto png = encode_png(icon);
    if (!png) return fail("tray icon: " + png.error());
    // Written beside and renamed, so the indicator never reads half a file.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    // The process id keeps two running instances off each other's temporary file; O_TRUNC empties
    // one left behind under the same name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot write " + tmp + ": " + std::strerror(errno));
    const auto& bytes = *png;
    std::size_t off = 0;
    // write may take only part of the data. Of 5000 bytes, a first call that takes 4096 leaves off
    // at 4096, and the next call offers the other 904.
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is copied first because close and unlink may change errno.
            std::string err = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail("cannot write " + tmp + ": " + err);
        }
        off += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Both names are in the same folder, so the rename replaces the target in one step.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string err = std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail("cannot write " + path + ": " + err);
    }
    return path;
}

// Guards the tray operations below, which use the indicator without further checks.
Status check_tray(const TrayRef& tray) {
    if (!tray || !tray->indicator) return fail("no tray icon");
    return ok();
}

}  // namespace

// dbusmenu fires activate for disabled items too, and for items inside a
// disabled submenu: the interface's guard decides.
void GtkPlatform::menu_entry_clicked(const TrayIcon& tray, const std::string& id) {
    // A click that came through the tray protocol has no event here (time 0).
    UserInput input(*this, gtk_get_current_event_time());
    (void)activate_menu_entry(*tray.menu, tray.on_menu, id);
}

// ---------------------------------------------------------------- menu entries

Status GtkPlatform::do_submenu_append(const MenuItemRef& submenu, const MenuItemRef& item) {
    // The entry tree is updated first and in any case: a submenu that has no widget yet shows the
    // item when fill_menu later walks its children.
    submenu->children.push_back(item);
    // Already in a tray menu: add the widget too.
    auto it = widgets().find(submenu.get());
    if (it != widgets().end()) {
        GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(it->second));
        std::shared_ptr<TrayIcon> tray = owners()[submenu.get()].lock();
        // There is no GtkMenu if the entry is not a submenu, and no tray once it has been
        // released; the item is then only stored.
        if (sub && tray) {
            GtkWidget* w = build_widget(this, tray, item);
            gtk_menu_shell_append(GTK_MENU_SHELL(sub), w);
            gtk_widget_show_all(w);
        }
    }
    return ok();
}

Status GtkPlatform::do_set_item_text(const MenuItemRef& item, std::string text) {
    item->text = std::move(text);
    auto it = widgets().find(item.get());
    // The label is built anew by item_label, because setting the bare text would drop an
    // accelerator kept after the tab.
    if (it != widgets().end()) gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), item_label(*item).c_str());
    return ok();
}

Status GtkPlatform::do_set_item_enabled(const MenuItemRef& item, bool enabled) {
    // Stored even without a widget, since build_widget reads it when the item is built.
    item->enabled = enabled;
    auto it = widgets().find(item.get());
    if (it != widgets().end()) gtk_widget_set_sensitive(it->second, enabled);
    return ok();
}

// ---------------------------------------------------------------- tray

Result<TrayRef> GtkPlatform::do_build_tray(TrayDecl decl) {
    // The icon comes first, so a failure here returns before any indicator or menu exists.
    auto path = icon_file(context_.identifier, decl.icon);
    if (!path) return propagate(path);
    auto tray = std::make_shared<TrayIcon>();
    // Never left null: filling the menu and handling a click both dereference it.
    tray->menu = decl.menu ? decl.menu : std::make_shared<Menu>();
    tray->on_menu = decl.on_menu;
    const std::string id = context_.identifier.empty() ? "inkveil" : context_.identifier;
    tray->indicator = app_indicator_new(id.c_str(), path->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!tray->indicator) return fail("cannot create the tray icon");
    tray->gtk_menu = gtk_menu_new();
    tray->accels = gtk_accel_group_new();
    fill_menu(this, tray, tray->gtk_menu, tray->menu->entries);
    // GTK widgets start hidden, so the items must be shown as well as the menu.
    gtk_widget_show_all(tray->gtk_menu);
    app_indicator_set_menu(tray->indicator, GTK_MENU(tray->gtk_menu));
    // A new indicator is passive and stays out of the panel until it is made active.
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return TrayRef(tray);
}

Status GtkPlatform::do_set_tray_title(const TrayRef& tray, std::optional<std::string> title) {
    if (auto st = check_tray(tray); !st) return st;
    // No title and an empty title both clear the label.
    app_indicator_set_label(tray->indicator, title ? title->c_str() : "", "");
    return ok();
}

Status GtkPlatform::do_set_tray_icon(const TrayRef& tray, const IconPixels& icon) {
    if (auto st = check_tray(tray); !st) return st;
    // Different pixels give a different file name, which is what makes the indicator load the new
    // icon.
    auto path = icon_file(context_.identifier, icon);
    if (!path) return propagate(path);
    app_indicator_set_icon_full(tray->indicator, path->c_str(), context_.product_name.c_str());
    return ok();
}

// The StatusNotifier protocol does not tell where the icon is.
Result<std::optional<PhysicalRect>> GtkPlatform::do_tray_icon_rect(const TrayRef& tray) {
    if (auto st = check_tray(tray); !st) return propagate(st);
    // Success with no value means the place is unknown; an error is kept for a missing tray.
    return std::optional<PhysicalRect>{};
}

}  // namespace gtk
}  // namespace platform
