// Global shortcuts: passive key grabs on the X root window.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

namespace {

// Shortcuts travel from text to key grab to handler. Registration parses the accelerator into a
// keysym and modifier bits, maps the keysym to a keycode, grabs it on the root window and records
// it in the shared state. A GDK filter, installed with the first successful grab, then matches
// root-window key events against that record. A press runs the handler on the main thread and
// marks the key as held; the matching release clears the mark and runs the same handler on a new
// thread.
constexpr unsigned kModMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// `mods` holds only bits of kModMask, never a lock bit, since on_x_event compares it with an event
// state masked the same way. `handler` is called on two different threads: Pressed on the main
// one, Released on a detached one.
struct Grab {
    std::string accelerator;
    KeyCode keycode;
    unsigned mods;
    ShortcutHandler handler;
};

// Main thread only.
struct HotKeyState {
    GtkPlatform* app = nullptr;
    std::vector<Grab> grabs;
    // An index, not a pointer: `grabs` may reallocate when a handler registers another key, but it
    // is only appended to, so the index stays valid.
    std::map<KeyCode, std::size_t> down;  // keys held, by keycode -> grab index
    bool filter_installed = false;
};

HotKeyState& state() {
    static HotKeyState s;
    return s;
}

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

KeySym key_from_name(std::string name) {
    static const std::map<std::string, const char*> names = {
        {"slash", "slash"},         {"backslash", "backslash"},     {"comma", "comma"},
        {"period", "period"},       {"minus", "minus"},             {"equal", "equal"},
        {"space", "space"},         {"enter", "Return"},            {"return", "Return"},
        {"escape", "Escape"},       {"esc", "Escape"},              {"tab", "Tab"},
        {"semicolon", "semicolon"}, {"quote", "apostrophe"},        {"backquote", "grave"},
        {"bracketleft", "bracketleft"}, {"bracketright", "bracketright"},
        {"up", "Up"},               {"down", "Down"},               {"left", "Left"},
        {"right", "Right"},         {"delete", "Delete"},           {"backspace", "BackSpace"},
        {"home", "Home"},           {"end", "End"},                 {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"},  {"insert", "Insert"},           {"plus", "plus"},
    };
    if (name.size() == 4 && name.rfind("Key", 0) == 0) name = name.substr(3);      // KeyD
    if (name.size() == 6 && name.rfind("Digit", 0) == 0) name = name.substr(5);    // Digit1
    // XStringToKeysym is case-sensitive, so the table is searched in lower case and supplies X's
    // own spelling: "ESC" gives "Escape".
    if (auto it = names.find(lower(name)); it != names.end()) return XStringToKeysym(it->second);
    if (name.size() == 1) return XStringToKeysym(lower(name).c_str());
    KeySym sym = XStringToKeysym(name.c_str());  // F1, ...
    if (sym == NoSymbol) sym = XStringToKeysym(lower(name).c_str());
    return sym;
}

Result<std::pair<KeySym, unsigned>> parse_accelerator(const std::string& accel) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty pieces are kept, so "Ctrl+" and "Ctrl++" both end in an empty key and are refused
    // below; the plus key is written "plus". "Ctrl+Shift+KeyD" gives ControlMask | ShiftMask (4 |
    // 1 = 5) and the keysym of "d".
    while (true) {
        auto plus = accel.find('+', start);
        parts.push_back(accel.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    if (parts.empty() || parts.back().empty()) return fail("invalid shortcut: " + accel);
    unsigned mods = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string m = lower(parts[i]);
        if (m == "control" || m == "ctrl" || m == "commandorcontrol" || m == "cmdorctrl")
            mods |= ControlMask;
        else if (m == "shift")
            mods |= ShiftMask;
        else if (m == "alt" || m == "option")
            mods |= Mod1Mask;
        else if (m == "super" || m == "meta" || m == "command" || m == "cmd")
            mods |= Mod4Mask;
        else
            return fail("invalid shortcut " + accel + ": unknown modifier " + parts[i]);
    }
    KeySym sym = key_from_name(parts.back());
    if (sym == NoSymbol) return fail("invalid shortcut " + accel + ": unknown key " + parts.back());
    return std::pair<KeySym, unsigned>{sym, mods};
}

unsigned numlock_mask(Display* dpy) {
    unsigned mask = 0;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    const KeyCode numlock = XKeysymToKeycode(dpy, XK_Num_Lock);
    // Unused slots of the map hold keycode 0, so a keyboard without Num Lock must not be searched
    // for. Row m stands for bit 1 << m: with four keys per modifier, a match at index 16 is row 4,
    // mask 16.
    if (map && numlock) {
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[m * map->max_keypermod + k] == numlock) mask = 1u << m;
    }
    if (map) XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
    auto* xe = static_cast<XEvent*>(xevent);
    if (xe->type != KeyPress && xe->type != KeyRelease) return GDK_FILTER_CONTINUE;
    // The filter sees the events of the program's own windows too; those go on to GTK untouched.
    if (xe->xkey.window != gdk_x11_get_default_root_xwindow()) return GDK_FILTER_CONTINUE;
    HotKeyState& s = state();
    const KeyCode code = static_cast<KeyCode>(xe->xkey.keycode);

    if (xe->type == KeyPress) {
        // Drops Caps Lock and Num Lock: Control with both on is 4 | 2 | 16 = 22 where Num Lock is
        // Mod2, and the mask leaves 4.
        const unsigned mods = xe->xkey.state & kModMask;
        auto it = std::find_if(s.grabs.begin(), s.grabs.end(),
                               [&](const Grab& g) { return g.keycode == code && g.mods == mods; });
        if (it == s.grabs.end()) return GDK_FILTER_CONTINUE;
        // Held keys repeat KeyPress even with detectable auto-repeat.
        if (s.down.count(code)) return GDK_FILTER_REMOVE;
        s.down[code] = static_cast<std::size_t>(it - s.grabs.begin());
        if (s.app->exiting()) return GDK_FILTER_REMOVE;
        ShortcutHandler handler = it->handler;  // the handler may register more keys
        GtkPlatform::UserInput input(*s.app, static_cast<guint32>(xe->xkey.time));
        // A std::exception stops here, as it must not unwind through GDK's C code.
        try {
            handler(s.app->handle(), ShortcutState::Pressed);
        } catch (const std::exception& e) {
            s.app->print_stderr("shortcut handler failed: " + std::string(e.what()) + "\n");
        }
        return GDK_FILTER_REMOVE;
    }

    // Releases come with the modifiers already up: match by keycode.
    auto it = s.down.find(code);
    if (it == s.down.end()) return GDK_FILTER_CONTINUE;
    ShortcutHandler handler = s.grabs[it->second].handler;
    s.down.erase(it);
    AppHandle app = s.app->handle();
    try {
        // Captured by value, because the detached thread runs on after this function returns.
        std::thread([handler, app] { handler(app, ShortcutState::Released); }).detach();
    } catch (const std::system_error&) {
    }
    return GDK_FILTER_REMOVE;
}

}  // namespace

Status GtkPlatform::do_register_shortcut(std::string accelerator, ShortcutHandler handler) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return propagate(parsed);
    GdkDisplay* display = gdk_display_get_default();
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    const KeyCode code = XKeysymToKeycode(dpy, parsed->first);
    if (code == 0) return fail("the key of " + accelerator + " is not on this keyboard");
    const unsigned mods = parsed->second;

    HotKeyState& s = state();
    s.app = this;
    // Compared by keycode and modifiers, not by text: "Ctrl+KeyD" and "Control+d" are the same
    // combination. X itself would not object to a second grab by the same client.
    for (const Grab& g : s.grabs)
        if (g.keycode == code && g.mods == mods)
            return fail("the key combination is already registered by this program");

    const ::Window root = gdk_x11_get_default_root_xwindow();
    const unsigned num = numlock_mask(dpy);
    // A grab matches the modifier state exactly, so each lock combination needs its own. For
    // Control with Num Lock on Mod2 these are 4, 6, 20 and 22.
    const unsigned variants[] = {0, LockMask, num, LockMask | num};

    // A combination held by another client fails with BadAccess, reported
    // asynchronously; without the trap Xlib's default handler ends the
    // process.
    gdk_x11_display_error_trap_push(display);
    // With owner_events False the events are reported against the root window, which on_x_event
    // checks for.
    for (unsigned v : variants) XGrabKey(dpy, code, mods | v, root, False, GrabModeAsync, GrabModeAsync);
    const int error = gdk_x11_display_error_trap_pop(display);
    // One refused variant undoes all four, so a shortcut never works only in some lock states.
    // Ungrabbing a variant that was not obtained does no harm.
    if (error) {
        gdk_x11_display_error_trap_push(display);
        for (unsigned v : variants) XUngrabKey(dpy, code, mods | v, root);
        gdk_x11_display_error_trap_pop_ignored(display);
        if (error == BadAccess) return fail("the key combination is already registered by another program");
        return fail("the key combination could not be registered (X error " + std::to_string(error) + ")");
    }

    if (!s.filter_installed) {
        gdk_window_add_filter(nullptr, on_x_event, nullptr);
        s.filter_installed = true;
    }
    s.grabs.push_back(Grab{accelerator, code, mods, handler});
    return ok();
}

}  // namespace platform::gtk
