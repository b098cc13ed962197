// The least two pointer followers can spend on this machine: two threads,
// each asking the X server where the pointer is and then sleeping 16 ms, with
// nothing else to do. Prints the process's CPU over the given seconds as % of
// one core, for the benchmark to set beside the program's own figure.
#include <X11/Xlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void follow(Display* display, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        ::Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    Display* a = XOpenDisplay(nullptr);
    Display* b = XOpenDisplay(nullptr);
    if (!a || !b) {
        std::fprintf(stderr, "pointer_floor: no X display\n");
        return 2;
    }
    std::atomic<bool> stop{false};
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    std::thread first(follow, a, std::cref(stop));
    std::thread second(follow, b, std::cref(stop));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    first.join();
    second.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.2f\n", 100.0 * (cpu_seconds() - c0) / wall);
    XCloseDisplay(a);
    XCloseDisplay(b);
    return 0;
}
