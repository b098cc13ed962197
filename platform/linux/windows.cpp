// Windows: creation from a declaration, window operations and queries.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

namespace {

GdkMonitor* primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return m;
}

std::string missing(const std::string& label) { return "window not found: " + label; }

// Edges in device pixels, right and bottom exclusive.
struct Edges {
    long left, top, right, bottom;
};

bool spans_overlap(long a0, long a1, long b0, long b1) { return a0 < b1 && b0 < a1; }

// Cuts `area` by one window's struts (_NET_WM_STRUT_PARTIAL layout: left,
// right, top, bottom widths from the screen's edges, then the start and end
// of each band along its edge, inclusive) on a screen of width x height.
void cut_by_strut(Edges& area, const std::array<long, 12>& s, long width, long height) {
    if (s[0] > 0 && s[0] > area.left && spans_overlap(s[4], s[5] + 1, area.top, area.bottom))
        area.left = s[0];
    if (s[1] > 0 && width - s[1] < area.right && spans_overlap(s[6], s[7] + 1, area.top, area.bottom))
        area.right = width - s[1];
    if (s[2] > 0 && s[2] > area.top && spans_overlap(s[8], s[9] + 1, area.left, area.right))
        area.top = s[2];
    if (s[3] > 0 && height - s[3] < area.bottom && spans_overlap(s[10], s[11] + 1, area.left, area.right))
        area.bottom = height - s[3];
}

// The struts declared by `window` in the layout of _NET_WM_STRUT_PARTIAL; a
// plain _NET_WM_STRUT spans whole edges.
std::optional<std::array<long, 12>> read_strut(Display* dpy, ::Window window, long width, long height) {
    for (const char* name : {"_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"}) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 12, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) != Success ||
            !data)
            continue;
        std::optional<std::array<long, 12>> strut;
        const auto* v = reinterpret_cast<const long*>(data);  // format 32 comes as longs
        if (format == 32 && count >= 12)
            std::copy_n(v, 12, strut.emplace().begin());
        else if (format == 32 && count >= 4)
            strut = std::array<long, 12>{v[0], v[1], v[2], v[3], 0, height - 1, 0, height - 1, 0, width - 1, 0, width - 1};
        XFree(data);
        if (strut) return strut;
    }
    return std::nullopt;
}

// The monitor minus the struts of the mapped windows on the screen (panels),
// for window managers that publish no work area: GDK then reports the whole
// monitor. Clients sit at most one frame below the root.
GdkRectangle monitor_minus_struts(GdkMonitor* m) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(m, &geometry);
    GdkDisplay* display = gdk_monitor_get_display(m);
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    const long scale = gdk_monitor_get_scale_factor(m);
    const long width = WidthOfScreen(DefaultScreenOfDisplay(dpy));
    const long height = HeightOfScreen(DefaultScreenOfDisplay(dpy));
    Edges area{geometry.x * scale, geometry.y * scale, (geometry.x + geometry.width) * scale,
               (geometry.y + geometry.height) * scale};
    const Edges whole = area;

    gdk_x11_display_error_trap_push(display);
    auto visit = [&](::Window w, auto&& self, int depth) -> void {
        if (depth > 0) {
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) return;
            if (auto strut = read_strut(dpy, w, width, height)) cut_by_strut(area, *strut, width, height);
            if (depth == 2) return;
        }
        ::Window root_return = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root_return, &parent, &children, &n)) return;
        for (unsigned int i = 0; i < n; ++i) self(children[i], self, depth + 1);
        if (children) XFree(children);
    };
    visit(DefaultRootWindow(dpy), visit, 0);
    gdk_x11_display_error_trap_pop_ignored(display);

    if (area.right <= area.left || area.bottom <= area.top) area = whole;
    return GdkRectangle{static_cast<int>(area.left / scale), static_cast<int>(area.top / scale),
                        static_cast<int>((area.right - area.left) / scale),
                        static_cast<int>((area.bottom - area.top) / scale)};
}

GdkRectangle work_area_of(GdkMonitor* m) {
    GdkScreen* screen = gdk_display_get_default_screen(gdk_monitor_get_display(m));
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WORKAREA")))
        return monitor_minus_struts(m);
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    return area;
}

gboolean on_key_press_zoom(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    double level = webkit_web_view_get_zoom_level(view);
    switch (event->keyval) {
        case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: level += 0.1; break;
        case GDK_KEY_minus: case GDK_KEY_KP_Subtract: level -= 0.1; break;
        case GDK_KEY_0: case GDK_KEY_KP_0: level = 1.0; break;
        default: return FALSE;
    }
    webkit_web_view_set_zoom_level(view, std::clamp(level, 0.3, 5.0));
    return TRUE;
}

// WebKitGTK bug (GTK 3 views): a key press the page leaves unhandled is sent
// back through gtk_main_do_event, and the view lets the next key press it
// sees pass untouched, taken for that one. GTK drops the event when its
// window has been hidden meanwhile (Ctrl+Shift+D hides the overlay while the
// page still answers the Ctrl and Shift presses), so the view swallows the
// first key press after the next show. Such a press goes to the view's own
// handler here, which lets it pass and expects no more.
gint hand_key_to_hidden_view(GtkWidget* grab_widget, GdkEventKey* event, gpointer) {
    if (event->type != GDK_KEY_PRESS || !event->window || gdk_window_is_viewable(event->window)) return FALSE;
    GtkWidget* toplevel = gtk_widget_get_toplevel(grab_widget);
    GtkWidget* child = GTK_IS_WINDOW(toplevel) ? gtk_bin_get_child(GTK_BIN(toplevel)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) return FALSE;
    GTK_WIDGET_GET_CLASS(child)->key_press_event(child, event);
    return TRUE;
}

// Some window managers (i3) map a window a few pixels off the place it asked
// for, further off at every show: once it is mapped, ask for it again.
gboolean on_map_keep_place(GtkWidget* widget, GdkEvent*, gpointer data) {
    const Window& w = *static_cast<const Window*>(data);
    GdkWindow* gw = gtk_widget_get_window(widget);
    if (!w.last_move || w.click_through || !gw) return FALSE;
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    if (std::pair{x, y} != *w.last_move) gtk_window_move(GTK_WINDOW(widget), w.last_move->first, w.last_move->second);
    return FALSE;
}

// A window manager drops a window's states when it is withdrawn. When it
// handles a hide late, after a quick show has written the states afresh, it
// erases the new ones too and maps the window as a plain one, under whatever
// opens next. So a window kept above asks again once it is on screen.
gboolean on_map_keep_above(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
    return FALSE;
}

// The view listens to its window's configure events to learn which monitor
// it is on, and asks the X server twice on each (four round trips a move on
// the main thread). A click-through window is moved by a pointer follower
// sixty times a second and shows a fixed shape whatever the monitor, so its
// view is not told; the handlers are the view's, as the program connects none.
void quiet_moves(Window& w, bool quiet) {
    if (!quiet) {
        for (gulong h : w.quieted) g_signal_handler_unblock(w.window, h);
        w.quieted.clear();
        return;
    }
    const guint id = g_signal_lookup("configure-event", GTK_TYPE_WIDGET);
    const auto unblocked = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    while (gulong h = g_signal_handler_find(w.window, unblocked, id, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(w.window, h);
        w.quieted.push_back(h);
    }
}

void install_hidden_view_key_fix() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_key_snooper_install(hand_key_to_hidden_view, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

Status GtkPlatform::create_window(const WindowDecl& decl) {
    if (find_window(decl.label)) return fail("a window labelled '" + decl.label + "' already exists");
    install_hidden_view_key_fix();
    auto w = std::make_unique<Window>();
    w->decl = decl;

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = win;
    if (decl.transparent) {
        // Must happen before the window is realized.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
    }
    gtk_window_set_title(GTK_WINDOW(win), decl.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(win), decl.decorations);
    gtk_window_set_resizable(GTK_WINDOW(win), decl.resizable);
    gtk_window_set_keep_above(GTK_WINDOW(win), decl.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), decl.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), decl.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(win), decl.focused && decl.accept_focus);
    gtk_window_set_accept_focus(GTK_WINDOW(win), decl.accept_focus);

    WebKitWebView* view = create_webview(*w);
    GtkWidget* view_widget = GTK_WIDGET(view);

    int width = static_cast<int>(std::lround(decl.width));
    int height = static_cast<int>(std::lround(decl.height));
    if (decl.maximized) {
        // A non-resizable window does not maximize (its size hints pin it), so
        // it is given the work area's size and place instead.
        if (GdkMonitor* m = primary_monitor()) {
            const GdkRectangle area = work_area_of(m);
            width = area.width;
            height = area.height;
            gtk_window_move(GTK_WINDOW(win), area.x, area.y);
            w->last_move = std::pair{area.x, area.y};
        }
        if (decl.resizable) gtk_window_maximize(GTK_WINDOW(win));
    }
    gtk_window_set_default_size(GTK_WINDOW(win), width, height);
    if (!decl.resizable) gtk_widget_set_size_request(view_widget, width, height);

    if (!decl.file_drop) gtk_drag_dest_unset(view_widget);
    if (decl.zoom_hotkeys) g_signal_connect(win, "key-press-event", G_CALLBACK(on_key_press_zoom), view);

    gtk_widget_add_events(win, GDK_STRUCTURE_MASK);
    g_signal_connect(win, "map-event", G_CALLBACK(on_map_keep_place), w.get());
    if (decl.always_on_top) g_signal_connect(win, "map-event", G_CALLBACK(on_map_keep_above), nullptr);

    // Closing a window from the window manager only hides it: the page keeps
    // running and the program goes on from the tray.
    g_signal_connect(win, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    gtk_container_add(GTK_CONTAINER(win), view_widget);
    gtk_widget_show(view_widget);
    gtk_widget_realize(win);

    webkit_web_view_load_uri(view, page_uri(decl).c_str());

    Window* raw = w.get();
    windows_.push_back(std::move(w));
    {
        std::lock_guard lock(labels_mutex_);
        scales_[decl.label] = gtk_widget_get_scale_factor(win);
    }
    g_signal_connect(win, "notify::scale-factor", G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer data) {
                         auto* self = static_cast<GtkPlatform*>(data);
                         for (auto& other : self->windows_) {
                             if (other->window != widget) continue;
                             std::lock_guard lock(self->labels_mutex_);
                             self->scales_[other->decl.label] = gtk_widget_get_scale_factor(widget);
                         }
                     }),
                     this);
    if (decl.visible) {
        Status st = apply_window_op(*raw, WindowOp::show());
        if (!st) return st;
    }
    return ok();
}

Status GtkPlatform::apply_window_op(Window& w, const WindowOp& op) {
    GtkWindow* win = GTK_WINDOW(w.window);
    switch (op.kind) {
        case WindowOpKind::Show:
            // A window that may not take focus is only mapped (focus_on_map is
            // off for it); presenting it would hand it the keyboard.
            if (w.decl.focused && w.decl.accept_focus && !w.click_through)
                present(w);
            else
                gtk_widget_show(w.window);
            raise_popups();
            return ok();
        case WindowOpKind::Hide:
            gtk_widget_hide(w.window);
            return ok();
        case WindowOpKind::Move: {
            double x = op.x, y = op.y;
            if (op.physical) {
                const double scale = gtk_widget_get_scale_factor(w.window);
                x /= scale;
                y /= scale;
            }
            std::pair<int, int> target{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
            if (w.last_move == target) return ok();
            // A click-through window has no frame and no manager placing it:
            // GDK moves it alone, which costs a fraction of GtkWindow's
            // geometry pass on each of the followers' sixty moves a second.
            if (GdkWindow* gw = gtk_widget_get_window(w.window); gw && w.click_through)
                gdk_window_move(gw, target.first, target.second);
            else
                gtk_window_move(win, target.first, target.second);
            w.last_move = target;
            return ok();
        }
        case WindowOpKind::Focus:
            gtk_widget_show(w.window);
            if (!w.decl.accept_focus || w.click_through) return ok();
            present(w);
            raise_popups();
            return ok();
        case WindowOpKind::SetClickThrough: {
            GdkWindow* gw = gtk_widget_get_window(w.window);
            if (!gw) return fail("window is not realized: " + w.decl.label);
            if (op.flag) {
                cairo_region_t* empty = cairo_region_create();
                gdk_window_input_shape_combine_region(gw, empty, 0, 0);
                cairo_region_destroy(empty);
            } else {
                gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
            }
            // Under a reparenting window manager the clicks would land on the
            // frame around the window, so a click-through window is made an
            // override-redirect window that no manager frames. The attribute
            // takes effect at the next map.
            if (op.flag != w.click_through) {
                const bool was_visible = gtk_widget_get_visible(w.window);
                if (was_visible) gtk_widget_hide(w.window);
                gdk_window_set_override_redirect(gw, op.flag);
                w.click_through = op.flag;
                quiet_moves(w, op.flag);
                if (was_visible) {
                    gtk_widget_show(w.window);
                    raise_popups();
                }
            }
            return ok();
        }
        // The webview covers the whole window, so its background is what the
        // window shows where the page is clear: both colours go there. Painting
        // the window underneath as well would stack two tints into a darker one.
        case WindowOpKind::SetWindowBackground:
        case WindowOpKind::SetPageBackground: {
            const GdkRGBA c{op.color.r / 255.0, op.color.g / 255.0, op.color.b / 255.0, op.color.a / 255.0};
            webkit_web_view_set_background_color(w.view, &c);
            return ok();
        }
    }
    return fail("unknown window operation");
}

// Shows the window with the keyboard on its page. A hidden window is mapped
// with the activation time as its user time, which lets the window manager
// focus it; a shown one is asked to be activated with that time.
void GtkPlatform::present(Window& w) {
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
    guint32 time = user_time_;
    if (!time) {
        GdkWindow* gw = gtk_widget_get_window(w.window);
        time = gw ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    }
    gtk_window_present_with_time(GTK_WINDOW(w.window), time);
}

// Override-redirect windows are not stacked by the window manager: after one
// of our managed windows is raised, put the visible ones back on top.
void GtkPlatform::raise_popups() {
    for (auto& w : windows_) {
        if (!w->click_through || !gtk_widget_get_visible(w->window)) continue;
        if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_raise(gw);
    }
}

// ---------------------------------------------------------------- steps

Status GtkPlatform::do_build_window(const WindowDecl& decl) { return create_window(decl); }

std::optional<WindowHandle> GtkPlatform::do_lookup_window(std::string_view label) {
    std::lock_guard lock(labels_mutex_);
    if (scales_.find(label) == scales_.end()) return std::nullopt;
    return WindowHandle{std::string(label)};
}

Status GtkPlatform::do_send_window_op(const WindowHandle& handle, const WindowOp& op, Wait) {
    Window* w = find_window(handle.label);
    if (!w) return fail(missing(handle.label));
    return apply_window_op(*w, op);
}

Result<bool> GtkPlatform::do_query_window_visible(const WindowHandle& handle) {
    Window* w = find_window(handle.label);
    if (!w) return fail(missing(handle.label));
    if (!gtk_widget_get_visible(w->window)) return false;
    GdkWindow* gw = gtk_widget_get_window(w->window);
    return !(gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED));
}

// From the copy kept by create_window: no trip to the main thread.
Result<double> GtkPlatform::do_query_scale_factor(const WindowHandle& handle) {
    std::lock_guard lock(labels_mutex_);
    auto it = scales_.find(handle.label);
    if (it == scales_.end()) return fail(missing(handle.label));
    return static_cast<double>(it->second);
}

Result<PhysicalRect> GtkPlatform::do_work_area() {
    GdkMonitor* m = primary_monitor();
    if (!m) return fail("no monitor");
    const GdkRectangle a = work_area_of(m);
    const double s = gdk_monitor_get_scale_factor(m);
    return PhysicalRect{a.x * s, a.y * s, a.width * s, a.height * s};
}

}  // namespace platform::gtk
