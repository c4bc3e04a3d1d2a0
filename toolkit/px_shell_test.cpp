/*
 * Tests the shell services against real files, processes and a private D-Bus daemon instead of the
 * user's desktop. recording_xdg_open puts a script in front of PATH that writes down its
 * arguments, and scoped_env points the code at a chosen bus and restores the environment
 * afterwards. fake_file_manager runs a bus and answers ShowItems on a thread of its own, so the
 * blocking call in px_open_folder can be answered while the test thread waits. The tests then
 * compare what arrived with what was asked for.
 */
#include "px_shell.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "digest_test_support.h"
#include "log.h"
#include "uri_list.h"

using digest_test::temp_folder;

namespace {

class shell_log_capture : public log_listener {
public:
    // Listens for as long as the object lives, so a test sees just the lines logged after it
    // declared the capture.
    shell_log_capture() { add_log_listener(this); }
    ~shell_log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    // The stream is a temporary and closes at the end of this statement, so the content is on file
    // before the mode changes. chmod sets the exact bits, whatever the umask took away at
    // creation.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An environment variable set for one test.
class scoped_env {
public:
    scoped_env(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // m_had tells a variable that was unset from one that was empty, so that the destructor
        // can restore either.
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~scoped_env() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// A recording xdg-open first on PATH: each call writes its arguments, each ended by a NUL byte,
// into a file of its own (calls may run at once).
class recording_xdg_open {
public:
    // The members depend on their declaration order: m_record and m_path are built from m_dir.
    // They are destroyed in reverse, so PATH is restored before the folder with the script goes
    // away.
    recording_xdg_open()
        : m_record((std::filesystem::path(m_dir.path()) / "calls").string()),
          m_path("PATH",
                 m_dir.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")) {
        std::filesystem::create_directory(m_record);
        // The script writes to a file named '.' plus its process id and then renames it without
        // the dot. A record under its final name is therefore complete, and calls running at once
        // don't share a file.
        write_file((std::filesystem::path(m_dir.path()) / "xdg-open").string(),
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + m_record +
                       "/.'$$\nmv '" + m_record + "/.'$$ '" + m_record + "/'$$\n",
                   0755);
    }
    // The calls made, each as its argument list, sorted; waits (up to 20 s) for `count` of them.
    std::vector<std::vector<std::string>> calls(size_t count) {
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < 4000; ++i) {
            // Each round reads the folder afresh, so a call already seen isn't counted twice.
            out.clear();
            for (const auto& entry : std::filesystem::directory_iterator(m_record)) {
                // A leading dot marks a record still being written.
                if (entry.path().filename().string()[0] == '.')
                    continue;
                std::vector<std::string> call;
                std::string text = read_file(entry.path().string()), arg;
                for (char c : text) {
                    // The NUL ends an argument instead of separating two, so an empty argument is
                    // still recorded and one with a newline stays whole.
                    if (c == '\0') {
                        call.push_back(arg);
                        arg.clear();
                    } else {
                        arg += c;
                    }
                }
                out.push_back(call);
            }
            // With a count of 0 the first look ends the wait. More calls than asked for are
            // returned too, so a test can notice a surplus.
            if (out.size() >= count)
                break;
            usleep(5000);
        }
        // Calls finish in no fixed order, and the file names are process ids, so sorting makes the
        // result comparable.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    temp_folder m_dir;
    std::string m_record;
    scoped_env m_path;
};

} // namespace

TEST(PxShell, OnlyWebAndMailUrlsAndPlainLocalFilesAreOpened) {
    temp_folder dir;
    std::string base = dir.path().string();
    write_file(base + "/notes.txt", "x");
    write_file(base + "/tool", "#!/bin/sh\n", 0755);
    write_file(base + "/app.desktop", "[Desktop Entry]\n");
    write_file(base + "/APP.DESKTOP", "[Desktop Entry]\n");
    // The link's own name looks harmless; the refusal has to come from the resolved name.
    symlink((base + "/app.desktop").c_str(), (base + "/innocent.txt").c_str()) == 0 ? void()
                                                                                    : void();
    // Here the link's name and its own mode say nothing; the execute bits of the target do.
    symlink((base + "/tool").c_str(), (base + "/tool-link.txt").c_str());
    struct row {
        std::string text;
        bool allowed;
        std::string argument;
    };
    // The rows pair each accepted form with near misses. "%2E" decodes to '.', and the host
    // "localhost" counts as local while another host doesn't. "/dev/null" exists but is neither a
    // file nor a folder. The last row gives its length, 11, because the text would otherwise end
    // at the NUL.
    const row rows[] = {
        {"https://example.org/a?b=c", true, "https://example.org/a?b=c"},
        {"HTTP://example.org", true, "HTTP://example.org"},
        {"mailto:someone@example.org", true, "mailto:someone@example.org"},
        {base + "/notes.txt", true, base + "/notes.txt"},
        {base, true, base},
        {"file://" + base + "/notes.txt", true, base + "/notes.txt"},
        {"file://localhost" + base + "/notes%2Etxt", true, base + "/notes.txt"},
        {"", false, ""},
        {"-h", false, ""},
        {"--help", false, ""},
        {"notes.txt", false, ""},
        {"ftp://example.org", false, ""},
        {"javascript:alert(1)", false, ""},
        {"smb://host/share", false, ""},
        {"http:example.org", false, ""},
        {"https://example.org/a b", false, ""},
        {"https://example.org/\nx", false, ""},
        {"file://otherhost/etc/passwd", false, ""},
        {base + "/missing.txt", false, ""},
        {base + "/tool", false, ""},
        {base + "/tool-link.txt", false, ""},
        {base + "/app.desktop", false, ""},
        {base + "/APP.DESKTOP", false, ""},
        {base + "/innocent.txt", false, ""},
        {"file://" + base + "/tool", false, ""},
        {"/dev/null", false, ""},
        {std::string("https://a\0b", 11), false, ""},
    };
    for (const row& r : rows) {
        px_shell_target t = px_check_shell_target(r.text);
        EXPECT_EQ(t.allowed, r.allowed) << r.text;
        if (r.allowed)
            EXPECT_EQ(t.argument, r.argument) << r.text;
        else
            EXPECT_FALSE(t.reason.empty()) << r.text;
    }
}

TEST(PxShell, OpenPassesOneArgumentToXdgOpenAndRefusalsAreLoggedAndReturned) {
    recording_xdg_open xdg;
    temp_folder dir;
    // Quotes, a command substitution, a newline and a semicolon in one file name: a shell anywhere
    // on the way would split or run part of it, and the recorded argument would differ.
    std::string odd = std::string(dir.path().string()) + "/it's \"quoted\" $(x)\nline;.txt";
    write_file(odd, "x");
    shell_log_capture log;
    EXPECT_TRUE(px_shell_open("https://example.org/?q=a&b=$(rm)"));
    EXPECT_TRUE(px_shell_open(odd));
    EXPECT_TRUE(px_shell_open(dir.path().string()));
    EXPECT_FALSE(px_shell_open("-e"));
    EXPECT_FALSE(px_shell_open("ftp://example.org"));
    // The three accepted targets are started without waiting for them to end, so their records
    // have to be waited for.
    auto calls = xdg.calls(3);
    ASSERT_EQ(calls.size(), 3u);
    std::vector<std::vector<std::string>> expected{
        {"https://example.org/?q=a&b=$(rm)"}, {odd}, {dir.path().string()}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    // Two lines for five calls: the accepted ones log nothing.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Refusing to open -e: starts with '-'");
    EXPECT_EQ(log.lines[1], "Refusing to open ftp://example.org: the scheme ftp is not opened");
}

TEST(PxShell, ShowInFolderFallsBackToXdgOpenWithoutABus) {
    recording_xdg_open xdg;
    temp_folder dir;
    write_file(std::string(dir.path().string()) + "/a.txt", "x");
    // The address names a socket that doesn't exist, so connecting fails at once and the fallback
    // is taken without waiting for a timeout.
    scoped_env bus("DBUS_SESSION_BUS_ADDRESS",
                   "unix:path=" + std::string(dir.path().string()) + "/no-bus");
    // Three cases: a named file falls back to opening its folder, with the trailing slash removed;
    // an empty file name goes straight to xdg-open; an empty folder does nothing. That makes two
    // calls with the same argument.
    px_open_folder(std::string(dir.path().string()) + "/", "a.txt");
    px_open_folder(dir.path().string(), "");
    px_open_folder("", "a.txt");
    auto calls = xdg.calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::vector<std::string>{dir.path().string()});
    EXPECT_EQ(calls[1], std::vector<std::string>{dir.path().string()});
}

TEST(PxShell, FileUriEncodesTheNameBytes) {
    // The encoding works on bytes, not characters: the two bytes of the accented letter become two
    // escapes, and 0xFF, which is never valid in UTF-8, is kept as "%FF".
    EXPECT_EQ(px_file_uri("/work/a b/\xC3\xA9\xFF%#?.txt"),
              "file:///work/a%20b/%C3%A9%FF%25%23%3F.txt");
    std::string back;
    // The round trip shows that file_path_from_uri gives back the same bytes, including a newline
    // and a byte that isn't UTF-8.
    ASSERT_TRUE(file_path_from_uri(px_file_uri("/x/\n\"q\"\xFE"), back));
    EXPECT_EQ(back, "/x/\n\"q\"\xFE");
}

TEST(PxShell, BlinkPeriodIsAWholeCycle) {
    // The setting is already a full cycle, so 1200 ms becomes 1.2 s without doubling or halving.
    EXPECT_DOUBLE_EQ(px_caret_blink_period_from(true, 1200), 1.2);
    EXPECT_DOUBLE_EQ(px_caret_blink_period_from(true, 1060), 1.06);
    EXPECT_EQ(px_caret_blink_period_from(false, 1200), 0);
    EXPECT_EQ(px_caret_blink_period_from(true, 0), 0);
    EXPECT_EQ(px_long_path_name("/usr/PROGRA~1"), "/usr/PROGRA~1");
}

TEST(PxShell, MachineGuidIsAnHmacOfTheMachineId) {
    // Checked against Python's hmac module.
    EXPECT_EQ(px_machine_guid_from("0123456789abcdef0123456789abcdef"),
              digest_test::first_word_of(
                  "python3 -c \"import hmac,hashlib;h=hmac.new(b'Lumarin Text machine identifier "
                  "v1',b'0123456789abcdef0123456789abcdef',hashlib.sha256).hexdigest();"
                  "print('-'.join([h[:8],h[8:12],h[12:16],h[16:20],h[20:32]]))\""));
    std::string guid = read_machine_guid();
    std::ifstream id("/etc/machine-id");
    // Where the file can't be opened, this part is passed over. Otherwise the length is 32 digits
    // and 4 hyphens, and the first 8 characters of the raw id must not show up in the result.
    if (id) {
        ASSERT_EQ(guid.size(), 36u);
        std::string raw;
        std::getline(id, raw);
        EXPECT_EQ(guid.find(raw.substr(0, 8)), std::string::npos);
    }
}

namespace {

// A private session bus with a file manager that records what it was asked to show.
class fake_file_manager {
public:
    // Starts the daemon, reads its address, then waits up to 10 s for the service thread. If the
    // daemon can't be started, ready() stays false and the test stops at its first assertion.
    fake_file_manager() {
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                         const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"),
                         nullptr};
        gint out = -1;
        // The child must not be reaped by GLib, because the destructor waits for it by its process
        // id.
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &m_daemon, nullptr, &out, nullptr, nullptr))
            return;
        char c;
        // The daemon prints its address as one line on standard output, which is the pipe read
        // here. Reading it also waits until the daemon has got that far.
        while (read(out, &c, 1) == 1 && c != '\n')
            m_address += c;
        close(out);
        m_thread = std::thread([this] { serve(); });
        for (int i = 0; i < 2000 && !m_ready.load(); ++i)
            usleep(5000);
    }
    ~fake_file_manager() {
        if (m_loop)
            g_main_loop_quit(m_loop);
        if (m_thread.joinable())
            m_thread.join();
        // The thread has been joined by now, so serve() closed its connection while the bus was
        // still running. waitpid then collects the ended child.
        if (m_daemon > 0) {
            kill(m_daemon, SIGTERM);
            waitpid(m_daemon, nullptr, 0);
            g_spawn_close_pid(m_daemon);
        }
    }
    const std::string& address() const { return m_address; }
    bool ready() const { return m_ready.load(); }
    std::vector<std::string> shown() {
        // Returns a copy made under the lock, since the handler adds entries on the service
        // thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown;
    }

private:
    // Runs on m_thread: connects to the private bus, registers the object, takes the name, then
    // handles calls in a main loop until the destructor quits it.
    void serve() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers calls to a registered object in the context that was the thread's default
        // at registration. Without this push they would go to the global default context, which
        // nothing here runs, and ShowItems would go unanswered.
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface>"
            "</node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer raw) {
                auto* self = static_cast<fake_file_manager*>(raw);
                GVariantIter* uris = nullptr;
                const gchar* startup = nullptr;
                // The list comes back as an iterator that has to be freed below; '&' borrows the
                // string from the message, so that one is not freed.
                g_variant_get(parameters, "(as&s)", &uris, &startup);
                const gchar* uri;
                std::lock_guard<std::mutex> lock(self->m_mutex);
                while (g_variant_iter_next(uris, "&s", &uri))
                    self->m_shown.push_back(uri);
                g_variant_iter_free(uris);
                // The answer goes out after the addresses are stored. The caller blocks until it
                // arrives, so shown() has them as soon as px_open_folder returns.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        if (bus) {
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
            // The name is requested after the object is registered, so a caller that finds the
            // name also finds the object behind it.
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply)
                g_variant_unref(reply);
            m_loop = g_main_loop_new(context, FALSE);
            // Set after m_loop, so a test that sees ready() can rely on the loop existing for the
            // destructor to quit. Without an answer to the name request it stays false.
            m_ready.store(reply != nullptr);
            g_main_loop_run(m_loop);
            g_main_loop_unref(m_loop);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(info);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    GPid m_daemon = 0;
    std::string m_address;
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    GMainLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::vector<std::string> m_shown;
};

} // namespace

TEST(PxShell, ShowInFolderAsksTheFileManagerOverDBus) {
    // Declared first and so destroyed last: the environment variables are restored before the bus
    // goes away.
    fake_file_manager manager;
    ASSERT_TRUE(manager.ready()) << "no private bus";
    recording_xdg_open xdg;
    scoped_env bus("DBUS_SESSION_BUS_ADDRESS", manager.address());
    // The folder's trailing slash is removed before joining, and the quotes and newline arrive
    // percent-encoded as part of a single address.
    px_open_folder("/work/dir \xC3\xA9/", "a \"b\"\n.txt");
    EXPECT_EQ(manager.shown(),
              std::vector<std::string>{"file:///work/dir%20%C3%A9/a%20%22b%22%0A.txt"});
    // An answer from the file manager must keep px_open_folder from also opening the folder with
    // xdg-open.
    EXPECT_TRUE(xdg.calls(0).empty());
}
