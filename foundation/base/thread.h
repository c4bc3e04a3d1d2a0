#pragma once
// Thin wrappers for starting, joining and naming threads.
//
// A thread started with create_thread is owned through its handle: the owner either waits for it
// (wait_and_close_handle), which joins it, or closes the handle (close_handle_at), which lets the
// thread run on unowned. Every handle is used by one owner thread at a time.

#include <cstdint>

struct os_thread;
using thread_handle = os_thread*;
using thread_entry = uint32_t (*)(void* argument);

// Starts a thread at once with the default stack size running entry(argument). Returns null when
// the system refuses to start one.
thread_handle create_thread(thread_entry entry, void* argument);

// Waits for the thread without time-out and frees the handle. False only when the wait failed (a
// null handle, or joining was refused); the handle is freed either way.
bool wait_and_close_handle(thread_handle handle);

// Frees the handle stored at *handle without waiting (the thread runs on unowned) and stores null
// there. A null handle is ignored.
void close_handle_at(thread_handle* handle);

// Names the calling thread as debuggers, ps and /proc show it. The system keeps at most 15 bytes of
// a name: a longer one is cut there, never inside a UTF-8 sequence.
void set_thread_name_for_debugger(const char* name);

// The calling thread's name as the system stores it, NUL-terminated in out (16 bytes suffice).
void get_thread_name(char* out, int capacity);

// The cut that set_thread_name_for_debugger applies: the number of leading bytes of name kept.
int thread_name_length(const char* name);
