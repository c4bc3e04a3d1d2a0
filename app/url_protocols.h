#pragma once
// The two URL protocols the application registers at start-up, "file://" first, then "res://".

#include <memory>

#include "url_protocol.h"

class resource_loader;

// "file://" + an internal path, read from the disk; asynchronous reads on `file_system`'s I/O
// pool (on the calling thread when it is null).
std::unique_ptr<url_protocol> make_file_protocol(async_file_system* file_system = nullptr);
// "res://" + a resource path, read through `loader` (which must outlive the registration:
// clear_url_protocols before the tree goes).
std::unique_ptr<url_protocol> make_resource_protocol(resource_loader& loader);
// Registers both, file first; the file protocol reads on the tree's file system.
void register_application_url_protocols(resource_loader& main_tree);
