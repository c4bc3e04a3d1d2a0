#pragma once
// Large selection transfers over X11 directly, beside GTK's clipboard. GTK sends and receives
// big selections in parts of 256 KB, copying each part several times on the way; a 50 MB paste
// then spends most of its time in those copies and in the round trips between parts. Here text
// goes out in parts of 1 MB written straight from the copied text, and comes in read
// straight into one string.
//
// Serving: while a text of at least px_x11_large_text bytes is this process's offer for a
// selection, requests from other programs for UTF8_STRING are answered here (GTK answers every
// other request, and every smaller text). Reading: px_x11_read_selection asks the selection's
// owner for one target when that owner is another program on an X11 display.
//
// UI thread only.

#include <gdk/gdk.h>

#include <cstdint>
#include <memory>
#include <string>

// Texts from this size on are served here.
inline constexpr size_t px_x11_large_text = 256 * 1024;
// The largest part sent at once (as xclip sends). Parts of 4 and 16 MB made xclip's read of a
// 50 MB text slower, not faster; 512 KB to 1 MB did best.
inline constexpr size_t px_x11_part_size = 1024 * 1024;

// Makes `text` the UTF8_STRING answer for `selection` (GDK_SELECTION_CLIPBOARD or
// GDK_SELECTION_PRIMARY) of `display` until px_x11_withdraw_text is called with the same text.
// Transfers under way keep their text to their end. No effect on displays other than X11 or for
// smaller texts.
void px_x11_offer_text(GdkDisplay* display, GdkAtom selection,
                       std::shared_ptr<const std::string> text);
void px_x11_withdraw_text(GdkAtom selection, const std::string* text);

// One read of a selection target from another program.
class px_x11_selection_read {
public:
    virtual ~px_x11_selection_read() = default;
    // The answer came (or the owner refused).
    virtual bool done() const = 0;
    // The owner sent data; bytes() holds it once done.
    virtual bool ok() const = 0;
    virtual std::string& bytes() = 0;
    // The bytes are valid UTF-8 without a NUL (checked part by part as they came).
    virtual bool valid_utf8() const = 0;
    // Monotonic time of the last part received (or of the start).
    virtual int64_t last_progress_us() const = 0;
};

// Starts reading `target` of `selection`; runs as the main loop turns. Null when the display is
// not X11, when the selection has no owner, or when its owner is this process (GTK answers those
// without the server); the caller then reads through GTK. Destroying the read abandons it.
std::unique_ptr<px_x11_selection_read> px_x11_read_selection(GdkDisplay* display, GdkAtom selection,
                                                             GdkAtom target);
