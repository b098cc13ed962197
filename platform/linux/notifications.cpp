// Desktop notifications (libnotify), shown by one worker thread. A frozen
// notification server blocks a call for 25 s, so no call is made on the main
// thread, and the caller never waits: errors go nowhere.
#include <libnotify/notify.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/linux/gtk_platform.hpp"

namespace platform::gtk {

namespace {

struct Note {
    std::string title, body, sound;
};

struct Notifier {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Note> queue;
    bool started = false;
};

Notifier& notifier() {
    static Notifier* n = new Notifier;  // never destroyed: the worker outlives exit
    return *n;
}

// The sound theme's name for a sound asked for by the program. Its one
// notification with a sound is a countdown's end, so "default" asks for the
// theme's alarm-clock sound; the server decides whether to play it.
std::string sound_name(const std::string& sound) {
    return sound == "default" ? "alarm-clock-elapsed" : sound;
}

void worker(std::string app_name) {
    // D-Bus signals for the notifications go to this thread's own context,
    // never to the main loop, which would touch objects this thread frees.
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    notify_init(app_name.c_str());
    Notifier& n = notifier();
    for (;;) {
        Note note;
        {
            std::unique_lock lock(n.m);
            n.cv.wait(lock, [&] { return !n.queue.empty(); });
            note = std::move(n.queue.front());
            n.queue.pop_front();
        }
        NotifyNotification* shown = notify_notification_new(note.title.c_str(), note.body.c_str(), nullptr);
        if (const std::string sound = sound_name(note.sound); !sound.empty())
            notify_notification_set_hint_string(shown, "sound-name", sound.c_str());
        GError* error = nullptr;
        notify_notification_show(shown, &error);
        g_clear_error(&error);
        g_object_unref(shown);
        while (g_main_context_iteration(ctx, FALSE)) {
        }
    }
}

}  // namespace

Status GtkPlatform::do_show_notification(std::string title, std::string body, std::string sound) {
    Notifier& n = notifier();
    std::lock_guard lock(n.m);
    if (!n.started) {
        try {
            std::thread(worker, context_.product_name.empty() ? std::string("Inkveil") : context_.product_name)
                .detach();
        } catch (const std::system_error& e) {
            return fail(std::string("cannot start the notification thread: ") + e.what());
        }
        n.started = true;
    }
    n.queue.push_back(Note{std::move(title), std::move(body), std::move(sound)});
    n.cv.notify_one();
    return ok();
}

}  // namespace platform::gtk
