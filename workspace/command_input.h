#pragma once
// Commands that ask the user for their arguments step by step in the command palette. An
// input_command gives the first command_input_handler; each handler describes one step (a text
// to type, or a list to choose from), checks and previews the value, and names the next handler.
// When none is left the command runs with the collected values as its arguments. UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "substring.h"
#include "value.h"

// What to show under the list for a candidate value: plain text, or mini-HTML.
struct input_preview {
    std::string text;
    bool plain = true;
    friend bool operator==(const input_preview&, const input_preview&) = default;
};

// One step of a command's input.
struct input_step {
    std::string placeholder;
    // The text the field starts with.
    std::string text;
    // The item selected at first (list steps).
    int32_t selected = 0;
    // The list step's items; an item may hold a tab: the text after it shows on the right.
    std::vector<std::string> items;
};

class command_input_handler;

// The answer of next_input: a handler, none (the command can run), or "back".
struct next_input_result {
    std::unique_ptr<command_input_handler> handler;
    bool back = false;
};

class command_input_handler {
public:
    virtual ~command_input_handler() = default;
    // The argument name under which the step's value is stored.
    virtual std::string name() = 0;
    // Fills the step; true for a list step.
    virtual bool fill_step(const value& args, input_step& step) = 0;
    virtual next_input_result next_input(const value& /*args*/) { return {}; }
    virtual input_preview preview(const value& /*v*/) { return {}; }
    virtual bool validate(const value& /*v*/) { return true; }
    virtual void cancel() {}
    virtual void confirm(const value& /*v*/) {}
    virtual std::string describe(const value& /*v*/, substring text) { return text.to_string(); }
    virtual value value_of_row(int32_t /*item*/) { return value(); }
};

class input_command : public command {
public:
    // The first step's handler for these arguments; null when no input is wanted.
    virtual std::unique_ptr<command_input_handler> create_input_handler(const value& args) = 0;
    // Shown for the chosen entry instead of its caption when not empty.
    virtual std::string input_description(const value& /*args*/) { return std::string(); }
};
