/*
 * Carries out the commands that alter a view's settings, syntax, line endings, encoding or
 * contents, and tells menus whether to enable or check them. One class serves all of the commands:
 * the factory at the end matches the requested name against a table and gives the table entry to
 * the object, whose methods compare against it to pick a branch. The view and its buffer are
 * fetched from the host on each call, so neither is kept between calls. Arguments are examined
 * before anything changes, and a file is probed before a reload replaces the text.
 */
#include "view_settings_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "buffer_source.h"
#include "encoding.h"
#include "line_ending.h"
#include "notification_manager.h"
#include "path.h"
#include "settings.h"
#include "syntax_finder.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "value.h"

// The table position is the result: run casts it to line_ending_kind and is_checked compares it
// with the stored kind, so the order here must follow that enum. "unix" gives 2, "CR" gives 3 and
// "sideways" gives -1.
int32_t line_ending_from_name(substring name) {
    static const char* const names[] = {"Windows", "LFCR", "Unix", "CR"};
    for (int32_t i = 0; i < 4; ++i) {
        const size_t n = std::strlen(names[i]);
        // Equal lengths keep name.begin[k] inside the substring and rule out prefix matches, such
        // as "CRLF" against "CR".
        if (name.size() != n)
            continue;
        bool same = true;
        for (size_t k = 0; k < n && same; ++k) {
            char c = name.begin[k];
            // Folding by hand touches A to Z alone, whatever the locale; other bytes must match
            // exactly.
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            char d = names[i][k];
            if (d >= 'A' && d <= 'Z')
                d = char(d + 32);
            same = c == d;
        }
        if (same)
            return i;
    }
    return -1;
}

namespace {

// Arguments that are not an object count as a missing key, and a value of another kind, such as
// the number 8, fails too. `out` is written only on success.
bool string_argument(const value& args, const char* key, std::string& out) {
    const value* v = args.is_object() ? args.find_key(substring(key)) : nullptr;
    if (!v || !v->is_string())
        return false;
    out = v->as_string();
    return true;
}

void say(text_command_host& host, const std::string& text) {
    host.set_status(text);
    // The host is told in every case, the manager only while one is installed.
    if (NotificationManager* manager = notification_manager())
        manager->set_status(text);
}

} // namespace

std::string file_type_key(const std::string& path) {
    std::string extension = path_extension(substring(path)).to_string();
    // Removing at most one leading dot gives the same key whether or not the extension comes with
    // it: "/p/a.tar.gz" ends as "gz". If the dot was all there was, the base name is used below.
    if (!extension.empty() && extension[0] == '.')
        extension.erase(0, 1);
    if (!extension.empty())
        return extension;
    return path_basename(substring(path)).to_string();
}

namespace {

// Whether the file can be read now; `why` says what stops it.
bool file_readable(const std::string& path, std::string& why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    // Opening is not proof enough: on POSIX systems a directory can open for reading and fail only
    // at the first read.
    char probe[4096];
    const size_t n = std::fread(probe, 1, sizeof probe, f);
    // A short read means either end of file or an error, and ferror tells them apart, so an empty
    // file counts as readable.
    const bool failed = n < sizeof probe && std::ferror(f);
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(f);
    if (failed) {
        why = std::strerror(error);
        return false;
    }
    return true;
}

// The host is not owned and must outlive the command. The name pointer must stay valid as well,
// which holds because the factory passes an entry of its static table.
class view_settings_command final : public command {
public:
    view_settings_command(text_command_host* host, const char* name) : m_host(host), m_name(name) {}
    const char* name() const override { return m_name; }

    // Most branches return before the repaint at the end when their arguments are unusable. Three
    // cases still reach it with nothing changed: set_file_type without a syntax, set_encoding with
    // an unknown encoding, and a refused revert.
    void run(const value& args) override {
        SP<TextBufferView> view = m_host->current_view();
        if (!view)
            return;
        TextBuffer& buffer = *view->buffer;
        std::string arg;
        if (is("set_setting")) {
            // Any kind of value may be stored, so only an absent key stops the command here.
            const value* v = args.is_object() ? args.find_key(substring("value")) : nullptr;
            if (!string_argument(args, "setting", arg) || !v || !view->view_settings)
                return;
            view->view_settings->set(substring(arg), *v);
            view->view_settings->notify_changed();
        } else if (is("toggle_setting")) {
            if (!string_argument(args, "setting", arg) || !view->view_settings)
                return;
            // The new value is the opposite of what truth reports, so a setting of "auto" becomes
            // true first and false on the next run. For word_wrap the drawn state decides, not the
            // stored value.
            view->view_settings->set(substring(arg),
                                     value::construct_from_bool(!truth(*view, arg)));
            view->view_settings->notify_changed();
        } else if (is("set_file_type")) {
            if (string_argument(args, "syntax", arg))
                m_host->apply_syntax(arg);
        } else if (is("assign_file_type")) {
            if (!string_argument(args, "syntax", arg) || !buffer.source() ||
                buffer.source()->path().empty())
                return;
            // Without a finder the syntax still goes to this view, but no binding is recorded. The
            // temporary key string lives until the end of the statement, so the substring over it
            // is valid for the call.
            if (SyntaxFinder* finder = m_host->syntax_finder())
                finder->assign_extension(substring(file_type_key(buffer.source()->path())),
                                         substring(arg));
            m_host->apply_syntax(arg);
        } else if (is("set_line_ending")) {
            if (!string_argument(args, "type", arg))
                return;
            const int32_t kind = line_ending_from_name(substring(arg));
            // An unknown name leaves here before the buffer is touched, so it is not marked
            // unsaved.
            if (kind < 0)
                return;
            buffer.storage().line_endings = line_ending_kind(kind);
            buffer.storage().line_endings_unset = false;
            // Whoever shows the line endings hears of the change through the modified
            // listeners; marking a buffer that is already modified tells them nothing.
            const bool already_dirty = buffer.is_dirty();
            buffer.mark_dirty();
            // Tests the state from before mark_dirty; asked afterwards, a clean buffer would look
            // dirty too and the listeners would be fired by hand for it as well.
            if (already_dirty)
                buffer.fire_modified_listeners();
        } else if (is("revert")) {
            revert(buffer);
        } else if (is("reopen")) {
            if (!string_argument(args, "encoding", arg))
                return;
            const encoding_id e = encoding_from_name(substring(arg));
            // While the buffer is loading, revert would return without a reload, so the test is
            // made here before the source's encoding is changed.
            if (e == 0 || !buffer.source() || buffer.loading())
                return;
            // Must precede revert, so that the reload decodes the file's bytes with the new
            // encoding.
            buffer.source()->set_encoding(e);
            revert(buffer);
        } else if (is("set_encoding")) {
            if (!string_argument(args, "encoding", arg))
                return;
            const encoding_id e = encoding_from_name(substring(arg));
            // Unlike reopen, this leaves the text and the unsaved mark alone and changes only the
            // encoding recorded in the storage.
            if (e != 0)
                buffer.storage().encoding = e;
        }
        m_host->invalidate_all();
    }

    // Names not tested here, such as set_setting or set_line_ending, are enabled whenever there is
    // a view, even if run would then ignore their arguments.
    bool is_enabled(const value& args) override {
        SP<TextBufferView> view = m_host->current_view();
        if (!view)
            return false;
        TextBuffer& buffer = *view->buffer;
        std::string arg;
        if (is("assign_file_type"))
            return string_argument(args, "syntax", arg) && buffer.source() &&
                   !buffer.source()->path().empty();
        if (is("revert"))
            return buffer.source() && !buffer.source()->path().empty() && !buffer.loading();
        if (is("reopen"))
            return buffer.source() && !buffer.source()->path().empty() && !buffer.loading() &&
                   string_argument(args, "encoding", arg) &&
                   encoding_from_name(substring(arg)) != 0;
        if (is("set_encoding"))
            return string_argument(args, "encoding", arg) &&
                   encoding_from_name(substring(arg)) != 0;
        return true;
    }

    // Reads the same state that run writes, through the same helpers, so a mark follows its
    // command. Revert, reopen and set_encoding have no state to show and fall through to false.
    bool is_checked(const value& args) override {
        SP<TextBufferView> view = m_host->current_view();
        if (!view)
            return false;
        TextBuffer& buffer = *view->buffer;
        std::string arg;
        if (is("set_setting")) {
            const value* v = args.is_object() ? args.find_key(substring("value")) : nullptr;
            if (!string_argument(args, "setting", arg) || !v || !view->view_settings)
                return false;
            const value* current = view->view_settings->get(substring(arg));
            // A setting with no value is unchecked; otherwise the whole values are compared,
            // nested objects and arrays included.
            return current && *current == *v;
        }
        if (is("toggle_setting"))
            return string_argument(args, "setting", arg) && truth(*view, arg);
        if (is("set_file_type"))
            return string_argument(args, "syntax", arg) && syntax_of(*view) == arg;
        if (is("assign_file_type")) {
            SyntaxFinder* finder = m_host->syntax_finder();
            // The key must come from file_type_key, as in run, or a binding just made would not be
            // found.
            return string_argument(args, "syntax", arg) && finder && buffer.source() &&
                   !buffer.source()->path().empty() &&
                   finder->lookup_extension(substring(file_type_key(buffer.source()->path()))) ==
                       arg;
        }
        if (is("set_line_ending")) {
            if (!string_argument(args, "type", arg))
                return false;
            const int32_t kind = line_ending_from_name(substring(arg));
            return kind >= 0 && kind == int32_t(buffer.storage().line_endings);
        }
        return false;
    }

private:
    bool is(const char* n) const { return std::strcmp(m_name, n) == 0; }

    // Word wrap is read from the view's drawing state, where any nonzero value counts as on. Other
    // keys are true only for a stored bool true; missing settings, missing keys and other kinds
    // are false.
    static bool truth(TextBufferView& view, const std::string& key) {
        if (key == "word_wrap")
            return view.draw.word_wrap != 0;
        const value* v = view.view_settings ? view.view_settings->get(substring(key)) : nullptr;
        return v && v->is_bool() && v->as_bool();
    }

    static std::string syntax_of(TextBufferView& view) {
        const value* v =
            view.view_settings ? view.view_settings->get(substring("syntax")) : nullptr;
        return v && v->is_string() ? v->as_string() : std::string();
    }

    // The file is read before the text is touched: a file gone or unreadable leaves the text as
    // it was and says why.
    void revert(TextBuffer& buffer) {
        BufferSource* source = buffer.source();
        // Repeats the test in is_enabled because run can be called without asking it first.
        if (!source || source->path().empty() || buffer.loading())
            return;
        std::string why;
        if (!file_readable(source->path(), why)) {
            say(*m_host, "Unable to revert " + source->path() + ": " + why);
            return;
        }
        buffer.reload();
    }

    text_command_host* m_host;
    const char* m_name;
};

} // namespace

command* make_view_settings_command(text_command_host& host, const char* name) {
    static const char* const names[] = {"set_setting",      "toggle_setting",  "set_file_type",
                                        "assign_file_type", "set_line_ending", "revert",
                                        "reopen",           "set_encoding"};
    // The object is given `n`, not `name`, so the caller's string need not outlive this call.
    for (const char* n : names)
        if (std::strcmp(n, name) == 0)
            return new view_settings_command(&host, n);
    return nullptr;
}
