/* A plain coloured window for application tests: it fills itself with the
 * colour given and prints one line per button press ("click X Y"), so a test
 * can tell whether a click went through a window lying above it.
 * With "top-panel" after the title it is a dock that reserves the screen's
 * top edge down to its bottom (a panel's strut), as panels do.
 * Usage: inkveil-test-window COLOR X Y WIDTH HEIGHT [TITLE [top-panel]]
 *
 * With --hold-keys it opens no window and instead holds Ctrl+Shift with D, C,
 * X and / as global keys (another X client taking the program's shortcuts),
 * printing "ready" once the server has them. */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hold_keys(void) {
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const KeySym keys[] = {XK_d, XK_c, XK_x, XK_slash};
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
        XGrabKey(dpy, XKeysymToKeycode(dpy, keys[i]), ControlMask | ShiftMask, DefaultRootWindow(dpy), True,
                 GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    printf("ready\n");
    fflush(stdout);
    gtk_main();
    return 0;
}

static gboolean on_press(GtkWidget *w, GdkEventButton *ev, gpointer data) {
    (void)w;
    (void)data;
    printf("click %d %d\n", (int)ev->x_root, (int)ev->y_root);
    fflush(stdout);
    return TRUE;
}

static gboolean on_draw(GtkWidget *w, cairo_t *cr, gpointer data) {
    (void)w;
    gdk_cairo_set_source_rgba(cr, (GdkRGBA *)data);
    cairo_paint(cr);
    return TRUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc == 2 && strcmp(argv[1], "--hold-keys") == 0) return hold_keys();
    if (argc < 6) {
        fprintf(stderr, "usage: %s COLOR X Y WIDTH HEIGHT [TITLE]\n", argv[0]);
        return 2;
    }
    static GdkRGBA color;
    if (!gdk_rgba_parse(&color, argv[1])) return 2;
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), argc > 6 ? argv[6] : "test-window");
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_move(GTK_WINDOW(win), atoi(argv[2]), atoi(argv[3]));
    gtk_window_set_default_size(GTK_WINDOW(win), atoi(argv[4]), atoi(argv[5]));
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(area, "draw", G_CALLBACK(on_draw), &color);
    g_signal_connect(area, "button-press-event", G_CALLBACK(on_press), NULL);
    gtk_container_add(GTK_CONTAINER(win), area);
    if (argc > 7 && strcmp(argv[7], "top-panel") == 0) {
        int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
        gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_DOCK);
        gtk_widget_realize(win);
        /* left, right, top, bottom, then the start and end of each edge's span */
        long strut[12] = {0, 0, y + h, 0, 0, 0, 0, 0, x, x + w - 1, 0, 0};
        gdk_property_change(gtk_widget_get_window(win), gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                            gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            (const guchar *)strut, 12);
    }
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(win);
    printf("ready\n");
    fflush(stdout);
    gtk_main();
    return 0;
}
