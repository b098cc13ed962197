// The pointer's position, for the highlight followers. They ask about sixty
// times a second each; a connection of their own to the X server answers on
// the asking thread, so the main thread (and through it the pages) is not
// woken up to learn that the pointer stood still.
#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status

#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

// Main thread, at start. Without the connection the pointer is read on the
// main thread through GDK.
void GtkPlatform::open_pointer_connection() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    // Xlib (1.8 and later) is thread-safe by itself; the lock keeps one query at a time anyway.
    pointer_display_ = XOpenDisplay(gdk_display_get_name(display));
}

Result<PhysicalPoint> GtkPlatform::do_read_cursor_position() {
    if (pointer_display_) {
        std::lock_guard lock(pointer_mutex_);
        ::Window root_return = 0, child = 0;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned int mask = 0;
        // Root coordinates are physical pixels already.
        if (XQueryPointer(pointer_display_, DefaultRootWindow(pointer_display_), &root_return, &child, &root_x,
                          &root_y, &win_x, &win_y, &mask))
            return PhysicalPoint{static_cast<double>(root_x), static_cast<double>(root_y)};
        return fail("the pointer is on another screen");
    }
    return on_main<PhysicalPoint>([]() -> Result<PhysicalPoint> {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return fail("no pointer device");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        const double scale = m ? gdk_monitor_get_scale_factor(m) : 1;
        return PhysicalPoint{x * scale, y * scale};
    });
}

}  // namespace platform::gtk
