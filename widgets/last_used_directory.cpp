/*
 * Guards one string with a mutex and hands out copies, so no caller holds a reference past the
 * lock.
 */
#include "last_used_directory.h"

#include <mutex>

#include "file_buffer_source.h"

namespace {

std::mutex& directory_lock() {
    static std::mutex lock;
    return lock;
}

std::string& directory() {
    // Never freed, so calls during static destruction still find it.
    static std::string* text = new std::string;
    return *text;
}

} // namespace

std::string last_used_directory() {
    std::lock_guard<std::mutex> guard(directory_lock());
    return directory();
}

void set_last_used_directory(substring path) {
    std::lock_guard<std::mutex> guard(directory_lock());
    directory() = path.to_string();
}

void connect_last_used_directory() {
    set_last_used_directory_hook(set_last_used_directory);
}
