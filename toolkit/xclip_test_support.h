#pragma once
// xclip on the test's X server, driven while this process keeps serving the selections it owns:
// reading a selection out, and serving data for one until the test program ends.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "gtk_test_pump.h"

namespace xclip_test {

using gtk_test_support::pump_until;

// Runs a program to its end while this process keeps serving the selections it owns. With
// `capture`, its standard output is returned; without, it goes nowhere (xclip -i leaves a child
// behind that keeps it open).
inline std::string run(std::vector<std::string> args, const std::string& input = {},
                       bool capture = true) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    gint in_fd = -1, out_fd = -1;
    GError* error = nullptr;
    int flags = G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD;
    if (!capture)
        flags |= G_SPAWN_STDOUT_TO_DEV_NULL;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, GSpawnFlags(flags), nullptr,
                                  nullptr, &pid, &in_fd, capture ? &out_fd : nullptr, nullptr,
                                  &error)) {
        ADD_FAILURE() << "cannot start " << args[0] << ": " << error->message;
        g_error_free(error);
        return {};
    }
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(in_fd, input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(in_fd);
    });
    std::string output;
    bool read_done = !capture;
    std::thread reader([&] {
        if (capture) {
            char buffer[65536];
            ssize_t n;
            while ((n = read(out_fd, buffer, sizeof buffer)) > 0)
                output.append(buffer, size_t(n));
            close(out_fd);
        }
    });
    int status = 0;
    bool ended = pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    EXPECT_TRUE(ended) << args[0] << " did not end";
    writer.join();
    reader.join();
    (void)read_done;
    g_spawn_close_pid(pid);
    return output;
}

inline std::string xclip_out(const char* selection, const char* target = nullptr) {
    std::vector<std::string> args{"xclip", "-o", "-selection", selection};
    if (target) {
        args.push_back("-t");
        args.push_back(target);
    }
    return run(args);
}

// xclip serving the data, in the foreground; started ones are ended with the test program.
struct xclip_server {
    GPid pid;
    gint out_fd;
    gint err_fd;
};
inline std::vector<xclip_server>& servers() {
    static std::vector<xclip_server> list;
    return list;
}

// The X window owning `selection` now, as the server sees it.
inline Window selection_owner(const char* selection) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::string name = selection;
    for (char& c : name)
        c = char(g_ascii_toupper(c));
    return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False));
}

// Returns once xclip owns the selection. Its message comes before its claim need have reached
// the server, so the owner the server reports is waited for too: a request sent between the two
// would still be answered by the previous owner.
inline void xclip_in(const char* selection, const std::string& data, const char* target = nullptr) {
    Window before = selection_owner(selection);
    std::vector<std::string> args{"xclip", "-i", "-quiet", "-selection", selection};
    if (target) {
        args.push_back("-t");
        args.push_back(target);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    xclip_server server{};
    gint in_fd = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(
        nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
        nullptr, nullptr, &server.pid, &in_fd, &server.out_fd, &server.err_fd, nullptr));
    servers().push_back(server);
    std::thread writer([&] {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = write(in_fd, data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(in_fd);
    });
    g_unix_set_fd_nonblocking(server.out_fd, TRUE, nullptr);
    g_unix_set_fd_nonblocking(server.err_fd, TRUE, nullptr);
    std::string said;
    bool owns = pump_until([&] {
        char buffer[4096];
        for (gint fd : {server.out_fd, server.err_fd}) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                said.append(buffer, size_t(n));
        }
        return said.find("Waiting for selection request") != std::string::npos;
    });
    writer.join();
    EXPECT_TRUE(owns) << said;
    bool claimed = pump_until([&] {
        Window now = selection_owner(selection);
        return now != None && now != before;
    });
    EXPECT_TRUE(claimed) << "xclip's claim on " << selection << " never reached the server";
}

inline void end_xclip_servers() {
    for (const xclip_server& s : servers()) {
        kill(s.pid, SIGTERM);
        waitpid(s.pid, nullptr, 0);
        close(s.out_fd);
        close(s.err_fd);
        g_spawn_close_pid(s.pid);
    }
    servers().clear();
}

} // namespace xclip_test
