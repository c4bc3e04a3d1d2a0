#pragma once
// last_used_directory: the process-wide directory in which the open, save and folder dialogs
// start. Making a file's buffer current stores the directory of its file here.
//
// Thread-safety: any thread (the dialogs read it on the UI thread, which also sets it).

#include <string>

#include "substring.h"

// The directory, or the empty string before any was stored.
std::string last_used_directory();
void set_last_used_directory(substring directory);

// Lets every buffer that becomes current store its file's directory here (through the text
// model's hook). The application calls it once at start-up.
void connect_last_used_directory();
