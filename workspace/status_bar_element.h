#pragma once
// Status bar elements: five small facts about the active text view (spell check, encoding, line
// endings, indentation, syntax), each an observable string that follows the status bar's current
// sheet and tells its listeners whenever the view or buffer reports a change that may alter it.
// Texts are never cut: a long syntax name is shown whole.
//
// UI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ref_counted.h"
#include "stream_source.h"
#include "substring.h"

class TextBuffer;
class TextBufferView;
class sheet;

class status_bar_element : public stream_source<std::string> {
public:
    ~status_bar_element() override;

    // Nothing when the sheet is held already; otherwise moves the element's callbacks to the new
    // sheet's view and buffer and tells the listeners (also when the new sheet has no view).
    void set_sheet(const SP<sheet>& s);
    const SP<sheet>& current_sheet() const { return m_sheet; }
    // The menu file its button opens, or empty for none.
    virtual const char* menu_name() const { return ""; }

protected:
    // The text view of the current sheet, or null.
    TextBufferView* view() const;
    TextBuffer* buffer() const;
    // Registers the element's callbacks on the view and its buffer.
    virtual void attach_view(TextBufferView& view) = 0;
    void notify() { notify_listeners(); }

private:
    SP<sheet> m_sheet;
    // The view the callbacks are on; the held sheet keeps it alive.
    TextBufferView* m_view = nullptr;
};

class spell_check_element final : public status_bar_element {
public:
    std::string get() const override;
    void attach_view(TextBufferView& view) override;
};

class encoding_element final : public status_bar_element {
public:
    std::string get() const override;
    const char* menu_name() const override { return "Encoding.lumarin-menu"; }
    void attach_view(TextBufferView& view) override;
};

class line_ending_element final : public status_bar_element {
public:
    std::string get() const override;
    const char* menu_name() const override { return "Line Endings.lumarin-menu"; }
    void attach_view(TextBufferView& view) override;
};

class indentation_element final : public status_bar_element {
public:
    std::string get() const override;
    const char* menu_name() const override { return "Indentation.lumarin-menu"; }
    void attach_view(TextBufferView& view) override;
};

class syntax_element final : public status_bar_element {
public:
    // Gives the display name of a syntax path.
    explicit syntax_element(std::function<std::string(substring)> syntax_name)
        : m_syntax_name(std::move(syntax_name)) {}
    std::string get() const override;
    const char* menu_name() const override { return "Syntax.lumarin-menu"; }
    void attach_view(TextBufferView& view) override;

private:
    std::function<std::string(substring)> m_syntax_name;
};

// The display name of a buffer's encoding: an undefined one falls back to the default encoding,
// then to UTF-8.
std::string encoding_display_name(uint32_t encoding, uint32_t default_encoding);
// By line_ending_kind; any unknown value reads "Windows".
std::string line_ending_display_name(int32_t kind);
std::string indentation_display_text(bool translate_tabs, int32_t tab_size);
std::string misspelled_words_text(int32_t count);

// The five elements in the order the status bar places them.
std::vector<std::unique_ptr<status_bar_element>>
make_status_bar_elements(std::function<std::string(substring)> syntax_name);
