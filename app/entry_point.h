#pragma once
// The editor's entry point: decides the role, answers --help and --version, finds the folders,
// starts the platform layer and the loader, runs the UI loop and ends the process.

#include <string>

// The help text (the program name is "lumarin").
std::string lumarin_help_text();
// The version line.
std::string lumarin_version_text();

// Runs the editor; returns the exit code (a normal end exits the process itself, with 0).
int lumarin_main(int argc, char** argv);
