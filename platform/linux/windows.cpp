// Windows: creation from a declaration, window operations and queries.
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status

#include <algorithm>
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

}  // namespace

Status GtkPlatform::create_window(const WindowDecl& decl) {
    if (find_window(decl.label)) return fail("a window labelled '" + decl.label + "' already exists");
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
            GdkRectangle area;
            gdk_monitor_get_workarea(m, &area);
            width = area.width;
            height = area.height;
            gtk_window_move(GTK_WINDOW(win), area.x, area.y);
        }
        if (decl.resizable) gtk_window_maximize(GTK_WINDOW(win));
    }
    gtk_window_set_default_size(GTK_WINDOW(win), width, height);
    if (!decl.resizable) gtk_widget_set_size_request(view_widget, width, height);

    if (!decl.file_drop) gtk_drag_dest_unset(view_widget);
    if (decl.zoom_hotkeys) g_signal_connect(win, "key-press-event", G_CALLBACK(on_key_press_zoom), view);

    // Closing a window from the window manager only hides it: the page keeps
    // running and the program goes on from the tray.
    g_signal_connect(win, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    gtk_container_add(GTK_CONTAINER(win), view_widget);
    gtk_widget_show(view_widget);
    gtk_widget_realize(win);

    std::string page = decl.page;
    while (!page.empty() && page.front() == '/') page.erase(0, 1);
    webkit_web_view_load_uri(view, (std::string(kOrigin) + "/" + page).c_str());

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
            gtk_widget_show(w.window);
            // A window that may not take focus is only mapped (focus_on_map is
            // off for it); presenting it would hand it the keyboard.
            if (w.decl.focused && w.decl.accept_focus && !w.click_through) gtk_window_present(win);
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
        case WindowOpKind::Focus: {
            gtk_widget_show(w.window);
            if (!w.decl.accept_focus || w.click_through) return ok();
            GdkWindow* gw = gtk_widget_get_window(w.window);
            guint32 time = gw ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
            gtk_window_present_with_time(win, time);
            raise_popups();
            return ok();
        }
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
                if (was_visible) {
                    gtk_widget_show(w.window);
                    raise_popups();
                }
            }
            return ok();
        }
        case WindowOpKind::SetWindowBackground:
            // WebKitGTK honours alpha both on the window and on the webview;
            // painting the colour on both would stack two tints into a darker
            // one. The webview alone carries it (SetPageBackground), so this
            // does nothing.
            return ok();
        case WindowOpKind::SetPageBackground: {
            const GdkRGBA c{op.color.r / 255.0, op.color.g / 255.0, op.color.b / 255.0, op.color.a / 255.0};
            webkit_web_view_set_background_color(w.view, &c);
            return ok();
        }
    }
    return fail("unknown window operation");
}

// Override-redirect windows are not stacked by the window manager: after one
// of our managed windows is raised, put the visible ones back on top.
void GtkPlatform::raise_popups() {
    for (auto& w : windows_) {
        if (!w->click_through || !gtk_widget_get_visible(w->window)) continue;
        if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_raise(gw);
    }
}

// ---------------------------------------------------------------- public API

Status GtkPlatform::build_window(const WindowDecl& decl) {
    return queue_.call<Unit>([this, decl]() -> Status { return create_window(decl); });
}

std::optional<WindowHandle> GtkPlatform::lookup_window(std::string_view label) {
    std::lock_guard lock(labels_mutex_);
    if (scales_.find(label) == scales_.end()) return std::nullopt;
    return WindowHandle{std::string(label)};
}

Status GtkPlatform::send_window_op(const WindowHandle& handle, const WindowOp& op, Wait wait) {
    auto run = [this, label = handle.label, op]() -> Status {
        Window* w = find_window(label);
        if (!w) return fail(missing(label));
        return apply_window_op(*w, op);
    };
    if (queue_.on_main()) return run();
    if (wait == Wait::No) {
        if (!queue_.post([run] { (void)run(); })) return fail("the application is shutting down");
        return ok();
    }
    return queue_.call<Unit>(run);
}

Result<bool> GtkPlatform::query_window_visible(const WindowHandle& handle) {
    return queue_.call<bool>([this, label = handle.label]() -> Result<bool> {
        Window* w = find_window(label);
        if (!w) return fail(missing(label));
        if (!gtk_widget_get_visible(w->window)) return false;
        GdkWindow* gw = gtk_widget_get_window(w->window);
        return !(gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED));
    });
}

// From the copy kept by create_window: no trip to the main thread.
Result<double> GtkPlatform::query_scale_factor(const WindowHandle& handle) {
    std::lock_guard lock(labels_mutex_);
    auto it = scales_.find(handle.label);
    if (it == scales_.end()) return fail(missing(handle.label));
    return static_cast<double>(it->second);
}

Result<PhysicalRect> GtkPlatform::work_area() {
    return queue_.call<PhysicalRect>([]() -> Result<PhysicalRect> {
        GdkMonitor* m = primary_monitor();
        if (!m) return fail("no monitor");
        GdkRectangle a;
        gdk_monitor_get_workarea(m, &a);
        const double s = gdk_monitor_get_scale_factor(m);
        return PhysicalRect{a.x * s, a.y * s, a.width * s, a.height * s};
    });
}

}  // namespace platform::gtk
