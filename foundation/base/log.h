#pragma once
// Logging: `log_line() << "text " << 42;` collects a line and, when the statement ends, hands it
// to log_write, which mirrors it to the debug output when "--debug" is on and fans it out to every
// registered log_listener.
//
// Thread-safety: any thread may log. Listeners are called on the logging thread, outside the log
// lock, so a listener may itself log, or add or remove listeners, without deadlock. A listener
// that touches UI state forwards the line to the UI thread itself.

#include <cstdint>
#include <sstream>

struct log_record {
    const char* function;
    const char* file;
    int32_t line;
    int32_t reserved; // always 0
};

class log_listener {
public:
    virtual ~log_listener() = default;
    // text is NUL-terminated UTF-8, valid for the call only.
    virtual void on_log(log_record record, const char* text) = 0;
};

// One log statement. The origin defaults to empty texts and line 0; the few statements that name
// their origin pass all three.
class log_line {
public:
    log_line() = default;
    log_line(const char* function, const char* file, int32_t line)
        : m_function(function), m_file(file), m_line(line) {}
    ~log_line();
    log_line(const log_line&) = delete;
    log_line& operator=(const log_line&) = delete;

    template <class T> log_line& operator<<(const T& x) {
        m_stream << x;
        return *this;
    }
    std::ostream& stream() { return m_stream; }

private:
    std::ostringstream m_stream;
    const char* m_function = "";
    const char* m_file = "";
    int32_t m_line = 0;
};

// Mirrors the line to the debug output (with the debug flag) and dispatches it. Does nothing when
// any of the three texts is null.
void log_write(const char* function, const char* file, int32_t line, const char* text);

// Calls every registered listener, in registration order, with the record and text. A null text is
// ignored.
void log_dispatch(log_record record, const char* text);

// Registers a listener (not owned) unless it is registered already.
void add_log_listener(log_listener* listener);
// Unregisters a listener. When it returns, no thread is inside, or will enter, the listener's
// on_log, except a call further up the caller's own stack; the caller may then destroy it.
// So on_log must never wait for a thread that may remove its listener.
void remove_log_listener(log_listener* listener);

// The "--debug" switch: mirrors every line to the debug output for the rest of the process.
void set_debug_logging(bool on);
bool debug_logging();

// Writes the text to the debug output (standard error) when the debug flag is set.
void debug_output(const char* text);

// Test seam: where debug_output writes; null restores standard error.
using debug_output_sink = void (*)(const char* text);
void set_debug_output_sink(debug_output_sink sink);

// The debug-output prefix of a line's origin: "file:line function" (the file name after its last
// separator, the line left-aligned in three columns) cut to 127 bytes and padded with blanks to 65
// characters, then one blank. Exposed for tests.
void format_log_origin(const char* function, const char* file, int32_t line, char (&out)[128]);
