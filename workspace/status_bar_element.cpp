/*
 * Turns facts about the current text view into short strings for the status bar. A sheet change
 * moves the listeners from the old view and its buffer to the new ones through attach_view(), then
 * notifies. Later view or buffer events also lead to notify(). No text is stored: get() computes
 * it from the live view or buffer when asked, and gives an empty string without a text view.
 */
#include "status_bar_element.h"

#include "encoding.h"
#include "line_ending.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "token_storage.h"

// The callbacks capture this, so they must come off before the element goes. m_sheet is released
// only after this body, which keeps m_view usable here.
status_bar_element::~status_bar_element() {
    if (m_view) {
        if (m_view->buffer)
            m_view->buffer->remove_listeners(this);
        m_view->remove_listeners(this);
    }
}

void status_bar_element::set_sheet(const SP<sheet>& s) {
    if (s.get() == m_sheet.get())
        return;
    // Detach before m_sheet is replaced: that assignment may drop the last reference to the old
    // sheet, and m_view is a plain pointer into it.
    if (m_view) {
        if (m_view->buffer)
            m_view->buffer->remove_listeners(this);
        m_view->remove_listeners(this);
        m_view = nullptr;
    }
    m_sheet = s;
    // A null sheet or one that is not a text sheet leaves m_view null.
    auto* text = dynamic_cast<text_sheet*>(m_sheet.get());
    if (text && text->view()) {
        m_view = text->view().get();
        attach_view(*m_view);
    }
    // Comes after attaching, so a listener that calls get() at once reads the new view.
    notify_listeners();
}

TextBufferView* status_bar_element::view() const {
    return m_view;
}

TextBuffer* status_bar_element::buffer() const {
    return m_view ? m_view->buffer.get() : nullptr;
}

std::string encoding_display_name(uint32_t encoding, uint32_t default_encoding) {
    // With encoding undefined and a default of Windows 1252 the default is named; with both
    // undefined, UTF-8 is.
    if (encoding == encoding_undefined)
        encoding = default_encoding == encoding_undefined ? encoding_utf8 : default_encoding;
    return encoding_name(encoding);
}

std::string line_ending_display_name(int32_t kind) {
    switch (kind) {
    case line_ending_lfcr:
        return "LFCR";
    case line_ending_unix:
        return "Unix";
    case line_ending_cr:
        return "CR";
    default:
        return "Windows";
    }
}

std::string indentation_display_text(bool translate_tabs, int32_t tab_size) {
    return (translate_tabs ? "Spaces: " : "Tab Size: ") + std::to_string(tab_size);
}

std::string misspelled_words_text(int32_t count) {
    return std::to_string(count) + (count == 1 ? " misspelled word" : " misspelled words");
}

std::string spell_check_element::get() const {
    TextBuffer* b = buffer();
    // No checker gives an empty text, whereas a checker that found nothing gives "0 misspelled
    // words".
    if (!b || !b->storage().spell_checker())
        return std::string();
    return misspelled_words_text(b->storage().misspelled_count());
}

void spell_check_element::attach_view(TextBufferView& v) {
    v.buffer->add_modified_listener(this, [this] { notify(); });
    v.buffer->add_status_listener(this, [this] { notify(); });
    v.add_changed_listener(this, [this] { notify(); });
}

std::string encoding_element::get() const {
    TextBuffer* b = buffer();
    if (!b)
        return std::string();
    return encoding_display_name(b->storage().encoding, b->storage().default_encoding);
}

void encoding_element::attach_view(TextBufferView& v) {
    v.buffer->add_status_listener(this, [this] { notify(); });
}

std::string line_ending_element::get() const {
    TextBuffer* b = buffer();
    if (!b)
        return std::string();
    return line_ending_display_name(b->storage().line_endings);
}

void line_ending_element::attach_view(TextBufferView& v) {
    v.buffer->add_status_listener(this, [this] { notify(); });
    // "set_line_ending" changes the text's line endings and only marks the buffer modified.
    v.buffer->add_modified_listener(this, [this] { notify(); });
}

std::string indentation_element::get() const {
    TextBuffer* b = buffer();
    if (!b)
        return std::string();
    return indentation_display_text(b->translate_tabs_to_spaces(), b->tab_size());
}

void indentation_element::attach_view(TextBufferView& v) {
    // get() reads the buffer, but only the view is listened to, so changed indentation shows once
    // the view reports a change.
    v.add_changed_listener(this, [this] { notify(); });
}

std::string syntax_element::get() const {
    TextBufferView* v = view();
    if (!v)
        return std::string();
    substring path;
    if (v->view_settings)
        v->view_settings->get_string(substring("syntax"), path);
    // Without a name function the path itself is the text.
    return m_syntax_name ? m_syntax_name(path) : path.to_string();
}

void syntax_element::attach_view(TextBufferView& v) {
    v.add_changed_listener(this, [this] { notify(); });
}

std::vector<std::unique_ptr<status_bar_element>>
make_status_bar_elements(std::function<std::string(substring)> syntax_name) {
    // Callers address elements by index, so the order matters: 0 is spell check, 4 is syntax.
    std::vector<std::unique_ptr<status_bar_element>> out;
    out.push_back(std::make_unique<spell_check_element>());
    out.push_back(std::make_unique<encoding_element>());
    out.push_back(std::make_unique<line_ending_element>());
    out.push_back(std::make_unique<indentation_element>());
    out.push_back(std::make_unique<syntax_element>(std::move(syntax_name)));
    return out;
}
