#pragma once
// The two URL protocols the application registers at start-up, "file://" first, then "res://".

#include <memory>

#include "url_protocol.h"

class resource_loader;

// "file://" + an internal path, read from the disk.
std::unique_ptr<url_protocol> make_file_protocol();
// "res://" + a resource path, read through `loader` (which must outlive the registration:
// clear_url_protocols before the tree goes).
std::unique_ptr<url_protocol> make_resource_protocol(resource_loader& loader);
// Registers both, file first.
void register_application_url_protocols(resource_loader& main_tree);
