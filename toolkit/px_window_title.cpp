/*
 * Builds the title from left to right, letting each piece depend on whether anything stands before
 * it.
 */
#include "px_window_title.h"

#include "px_error_message_box.h"
#include "utf8_iterator.h"

std::string px_window_title_text(substring name, substring path, int32_t flags, substring project) {
    std::string title =
        (flags & px_title_full_path) && !path.empty() ? path.to_string() : name.to_string();
    if (!title.empty() && (flags & px_title_dirty))
        title += " \xE2\x80\xA2";
    if (!project.empty()) {
        if (title.empty())
            title = project.to_string();
        else
            title += " (" + project.to_string() + ")";
    }
    if (!title.empty())
        title += " - ";
    title += px_app_name;
    // Comes last so that one pass covers bad bytes from the name, the path and the project alike.
    return utf8_with_replacements(title);
}
