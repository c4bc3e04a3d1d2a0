#pragma once
// The clipboard and the primary selection over GTK. Text travels as UTF-8 under GTK's text
// targets; the editor's own copy keeps extra bytes beside it under the MIME target
// "application/x-" + the format's name, as one block: a 32-bit little-endian count and that many
// bytes. Without a display (headless tests) both live in this process only.
//
// Copying builds every byte first and changes the clipboard only when ownership is taken, so a
// failed copy leaves what the user had. Pasting asks the owner and waits at most 2 s in all; input
// arriving meanwhile is held and delivered after the paste, in order. Whatever the owner sends is
// read safely: text is cut at its first NUL and made valid UTF-8 (U+FFFD for each bad sequence),
// a block shorter than its count gives the bytes it holds, one shorter than 4 bytes gives none.
//
// UI thread only.

#include <string>
#include <string_view>

// The longest a paste waits for the clipboard's owner.
inline constexpr int px_clipboard_timeout_ms = 2000;

// ---- Pure helpers (any thread) ----
// "application/x-" + name.
std::string px_clipboard_extra_target(std::string_view format_name);
// The block stored under the extra target.
std::string px_clipboard_extra_block(std::string_view bytes);
// The extra bytes a block holds.
std::string px_clipboard_extra_from_block(std::string_view block);
// Clipboard bytes as text: up to the first NUL, valid UTF-8.
std::string px_clipboard_text_from_bytes(std::string_view bytes);
// Latin-1 bytes (the X STRING target) as UTF-8, up to the first NUL.
std::string px_clipboard_text_from_latin1(std::string_view bytes);
// Checks text that arrives in parts as UTF-8, each part once: call check with all bytes so far
// after each part. A character cut at the end of a part is checked again with the rest of it.
struct px_utf8_part_check {
    // Bytes at the start known to be whole characters without a NUL.
    size_t valid = 0;
    // A byte is known not to be.
    bool invalid = false;
    void check(std::string_view all);
    // The `size` bytes seen are valid UTF-8 without a NUL.
    bool all_valid(size_t size) const { return !invalid && valid == size; }
};

// Puts the text, and the extra bytes under the named format when both are given, on the
// clipboard. An empty text offers only the extra format. Failures are logged.
void px_set_clipboard(std::string_view text, std::string_view extra_format, std::string_view extra);
// Fills the buffers given (each may be null) from the clipboard; they are emptied first. No text
// on the clipboard logs the formats that are there.
void px_get_clipboard(std::string* text, std::string_view extra_format, std::string* extra);

// As the two above, with the extra bytes under their target exactly as they are: the target's
// length is theirs, with no count in front. For formats that other programs write and read.
void px_set_clipboard_unframed(std::string_view text, std::string_view extra_format,
                               std::string_view extra);
void px_get_clipboard_unframed(std::string* text, std::string_view extra_format,
                               std::string* extra);

// The primary selection (what is selected, pasted with the middle button).
void px_set_primary_selection(std::string_view text);
void px_get_primary_selection(std::string* text);
