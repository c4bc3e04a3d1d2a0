#pragma once
// The program's static registrations: what its initialisers build before the entry point runs,
// right after the UI-thread mark (main.cpp), in a fixed order: the control classes' records, the
// property-list keys of the process-wide atom table, the process-wide queues, lists and caches,
// the text gamma tables and the performance-counter frequency. Each object is built on its first
// use and kept for the process, so one asked for earlier is the one registered. Run on the thread
// that runs the static initialisers.

#include <cstdint>
#include <string>
#include <vector>

struct class_info;

struct static_registration {
    std::string what;   // the class name of a record, else what the object is
    const void* object; // the record or object built
    const class_info* record = nullptr;
};

// Builds everything (again: each entry answers what it built the first time) and lists it in the
// order of registration.
std::vector<static_registration> run_static_registrations();

// Ticks per second of the performance counter (the monotonic clock, in nanoseconds here); 1 when
// the clock cannot be read.
int64_t performance_counter_frequency();
