#pragma once
// What a plugin answers when the auto-complete list asks it for completions. Light on purpose:
// the text control's plugin interface declares the query with it.

#include <cstdint>
#include <string>
#include <vector>

// One answer: the trigger (a tab may separate a hint), an annotation shown instead of the trigger
// when not empty, and the contents inserted (snippet syntax).
struct plugin_completion {
    std::string trigger;
    std::string annotation;
    std::string contents;
};

constexpr uint32_t plugin_no_buffer_words = 8;
constexpr uint32_t plugin_no_completion_files = 0x10;

struct plugin_completions {
    std::vector<plugin_completion> items;
    // plugin_no_buffer_words, plugin_no_completion_files.
    uint32_t flags = 0;
};
