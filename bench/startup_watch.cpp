// Start-up seen from outside, for programs we did not write as well as our own: starts a program
// and reports, in milliseconds from just before it was started, when the X server mapped its first
// top-level window and when that window's contents first changed (its first paint). The server
// tells us both as they happen (SubstructureNotify on the root window, a Damage object on each new
// top-level), so no polling interval is added to either figure. Then the program is ended
// (SIGTERM; SIGKILL after 3 s) and reaped, so the next round starts with nothing left running.
//
// Usage: startup_watch [--timeout-ms N] [--linger-ms N] PROGRAM [ARGUMENTS...]
// Output, one line: "pid P mapped M damaged D start S" (D is "-" if nothing was drawn within the
// linger time after the map; S is the start on the monotonic clock, in seconds, for setting the
// program's own monotonic readings beside these). Exit 0 when a window was mapped; 1 when none was
// within the timeout or the program ended first; 2 on a usage or display error.
//
// A window counts when it is a child of the root that is not override-redirect (menus and tooltips
// are) and whose _NET_WM_PID is the started process (or that has no _NET_WM_PID).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The _NET_WM_PID of a window: 0 if it has none, -1 if the window is gone.
long window_pid(Display* display, Window w, Atom pid_atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success)
        return -1;
    long pid = 0;
    if (data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Windows may vanish between an event and our request about them: such errors are expected.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

void end_child(pid_t child) {
    kill(child, SIGTERM);
    double deadline = now_ms() + 3000;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return;
        }
        usleep(2000);
    }
}

int usage() {
    std::fputs("usage: startup_watch [--timeout-ms N] [--linger-ms N] PROGRAM [ARGUMENTS...]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    double timeout_ms = 20000, linger_ms = 3000;
    int first = 1;
    while (first < argc && std::strncmp(argv[first], "--", 2) == 0) {
        if (first + 1 >= argc)
            return usage();
        char* end = nullptr;
        double v = std::strtod(argv[first + 1], &end);
        if (!end || *end || !(v >= 0))
            return usage();
        if (std::strcmp(argv[first], "--timeout-ms") == 0)
            timeout_ms = v;
        else if (std::strcmp(argv[first], "--linger-ms") == 0)
            linger_ms = v;
        else
            return usage();
        first += 2;
    }
    if (first >= argc)
        return usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("startup_watch: no display\n", stderr);
        return 2;
    }
    int damage_event = 0, damage_error = 0;
    bool have_damage = XDamageQueryExtension(display, &damage_event, &damage_error);
    XSetErrorHandler(ignore_x_error);
    Window root = DefaultRootWindow(display);
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    int fd = ConnectionNumber(display);
    fcntl(fd, F_SETFD, FD_CLOEXEC);

    double start = now_ms();
    pid_t child = fork();
    if (child < 0) {
        std::perror("startup_watch: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "startup_watch: %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }

    // Damage objects of the top-levels made so far (a window's first paint may come before its
    // MapNotify reaches us, so each is watched from its creation).
    std::set<Window> watched;
    Window mapped_window = None;
    double mapped = -1, damaged = -1;
    double deadline = start + timeout_ms;
    bool ended = false;
    while (!ended) {
        if (mapped >= 0 && (damaged >= 0 || !have_damage))
            break;
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            double t = now_ms();
            if (e.type == CreateNotify && e.xcreatewindow.parent == root &&
                !e.xcreatewindow.override_redirect && have_damage) {
                XDamageCreate(display, e.xcreatewindow.window, XDamageReportNonEmpty);
                watched.insert(e.xcreatewindow.window);
            } else if (e.type == MapNotify && e.xmap.event == root && !e.xmap.override_redirect &&
                       mapped < 0) {
                long pid = window_pid(display, e.xmap.window, pid_atom);
                if (pid == 0 || pid == child) {
                    mapped = t - start;
                    mapped_window = e.xmap.window;
                }
            } else if (have_damage && e.type == damage_event + XDamageNotify) {
                auto* d = reinterpret_cast<XDamageNotifyEvent*>(&e);
                // Damage before the map is the server's own clearing of an unmapped window: only
                // the mapped window's changes after its map count.
                if (mapped >= 0 && d->drawable == mapped_window && damaged < 0)
                    damaged = t - start;
                XDamageSubtract(display, d->damage, None, None);
            }
        }
        if (mapped >= 0 && (damaged >= 0 || !have_damage))
            break;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        double now = now_ms();
        double until = mapped >= 0 ? start + mapped + linger_ms : deadline;
        if (now >= until)
            break;
        pollfd p{fd, POLLIN, 0};
        int wait = static_cast<int>(until - now) + 1;
        poll(&p, 1, wait < 50 ? wait : 50); // also looks at the child at least every 50 ms
    }
    if (!ended)
        end_child(child);
    XCloseDisplay(display);
    if (mapped < 0) {
        std::fprintf(stderr, "startup_watch: %s: %s\n", argv[first],
                     ended ? "ended before mapping a window" : "no window mapped in time");
        return 1;
    }
    std::printf("pid %d mapped %.1f damaged ", static_cast<int>(child), mapped);
    if (damaged >= 0)
        std::printf("%.1f", damaged);
    else
        std::printf("-");
    std::printf(" start %.6f\n", start / 1000);
    return 0;
}
