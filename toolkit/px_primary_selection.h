#pragma once
// Owning the primary selection: a selection callback answers for the text while it owns it, so
// that another program pasting with the middle button reads what is selected now. Taking it again
// while owning it changes nothing; when another program (or another callback) takes it, the old
// owner hears on_ownership_lost. Without a display the ownership lives in this process only.
//
// UI thread only.

#include <string>

class px_selection_callback {
public:
    virtual ~px_selection_callback() = default;
    // Appends the selected text as UTF-8.
    virtual void get_text(std::string& out) = 0;
    // Someone else took the primary selection.
    virtual void on_ownership_lost() = 0;
};

// Makes the callback the owner (offering UTF8_STRING and text/plain;charset=utf-8); false when the
// platform refused. An owner claiming again stays the owner without hearing a loss.
bool px_claim_primary_selection(px_selection_callback* owner);
// Whether the callback owns the primary selection now.
bool px_owns_primary_selection(const px_selection_callback* owner);
// Gives up the ownership without telling the owner (it is going away); nothing when it does not
// own it.
void px_release_primary_selection(px_selection_callback* owner);
