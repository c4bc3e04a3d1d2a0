/*
 * Records, plays, saves and loads macros. Recording sets a mark in the buffer's undo history;
 * stopping turns the commands noted since then into a JSON array of objects with "command" and
 * "args", kept as the one last recorded macro. Playing walks such an array and looks up each
 * command by name in the host, whether the list comes from the recording, from a command's
 * arguments or from a package file. Saving writes the same array as JSON, so a saved file has the
 * form that the file player reads.
 */
#include "macros.h"

#include "char_buffer.h"
#include "command.h"
#include "file_system.h"
#include "json.h"
#include "log.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "url_protocol.h"

namespace {

// The limit passed to read_resource for a macro file: 16 MiB.
constexpr uint64_t macro_file_limit = 0x1000000;

// How many macro files are being played inside one another right now. A macro file can run further
// files, itself included, and macro_run_file stops that at macro_max_file_depth.
int macro_file_depth = 0;

// Empty until set_macro_save_path_function is called; macro_save returns false until then.
macro_save_path_function& save_path_function() {
    static macro_save_path_function f;
    return f;
}

std::string commands_text(size_t n) {
    return std::to_string(n) + (n == 1 ? " command" : " commands");
}

// Without a target of the caller's the message goes to the notification manager, and if there is
// none either, it is dropped.
void report(notification_target* errors, const std::string& text) {
    if (!errors)
        errors = notification_manager();
    if (errors)
        errors->show_error(text);
}

// A mark of -1 means that nothing is being recorded. The state belongs to the buffer and not to
// the view.
bool is_recording(const TextBufferView& view) {
    return view.buffer->undo_history().macro_mark != -1;
}

class start_record_command final : public command {
public:
    explicit start_record_command(text_command_host* host) : m_host(host) {}
    const char* name() const override { return "start_record_macro"; }
    void run(const value&) override {
        if (SP<TextBufferView> view = m_host->current_view())
            macro_start_recording(*m_host, *view);
    }

private:
    text_command_host* m_host;
};

// Not a text command: the dialog it shows must not run inside an open edit step.
class save_macro_command final : public command {
public:
    explicit save_macro_command(text_command_host* host) : m_host(host) {}
    const char* name() const override { return "save_macro"; }
    void run(const value&) override { macro_save(*m_host); }

private:
    text_command_host* m_host;
};

class stop_record_command final : public command {
public:
    explicit stop_record_command(text_command_host* host) : m_host(host) {}
    const char* name() const override { return "stop_record_macro"; }
    void run(const value&) override {
        if (SP<TextBufferView> view = m_host->current_view())
            macro_stop_recording(*m_host, *view);
    }

private:
    text_command_host* m_host;
};

class toggle_record_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "toggle_record_macro"; }
    const char* caption(const value&, char_buffer& out) override {
        SP<TextBufferView> view = current_view();
        const char* text = view && is_recording(*view) ? "Stop Recording Macro" : "Record Macro";
        // The caption begins where earlier contents of `out` end, so the returned pointer skips
        // them.
        size_t start = out.size();
        out.append(substring(text));
        // Appends the terminating zero of the empty literal, which makes the text a C string. The
        // pointer is taken only after both appends, since they may move the buffer's memory.
        out.append_range("", "" + 1);
        return out.data() + start;
    }
    void run_on_view(const SP<TextBufferView>& view, const value&) override {
        if (is_recording(*view))
            macro_stop_recording(*host(), *view);
        else
            macro_start_recording(*host(), *view);
    }
};

class run_macro_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "run_macro"; }
    // Disabled during a recording, so a macro cannot be played into the one being recorded, and
    // disabled while there is nothing to play.
    bool is_enabled(const value&) override {
        SP<TextBufferView> view = current_view();
        return view && !is_recording(*view) && last_recorded_macro().is_array() &&
               !last_recorded_macro().as_array().empty();
    }
    void run_on_view(const SP<TextBufferView>& view, const value&) override {
        // Checked again because a caller can run the command without asking is_enabled.
        if (is_recording(*view) || !last_recorded_macro().is_array())
            return;
        // A copy: a command of the macro may record a new one.
        value macro = last_recorded_macro();
        host()->set_status("Running macro with " + commands_text(macro.as_array().size()));
        macro_play(*host(), macro);
    }
};

class run_macro_file_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "run_macro_file"; }
    void run_on_view(const SP<TextBufferView>&, const value& args) override {
        substring file;
        if (args.is_object() && args.get_string("file", file))
            macro_run_file(*host(), file);
    }
};

class run_inline_macro_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "run_inline_macro"; }
    // Plays the list given in the arguments and leaves the last recorded macro alone; anything but
    // an array is ignored.
    void run_on_view(const SP<TextBufferView>&, const value& args) override {
        value commands;
        if (args.is_object() && args.get("commands", commands) && commands.is_array())
            macro_play(*host(), commands);
    }
};

} // namespace

// One macro for the whole program, shared by all hosts. It starts as an empty array, and callers
// assign through the reference to replace it.
value& last_recorded_macro() {
    static value macro = value::construct_array_move({});
    return macro;
}

void macro_start_recording(text_command_host& host, TextBufferView& view) {
    host.set_status("Starting to record macro...");
    // Gluing is broken before the mark is set, so that the first typing of the recording does not
    // join an undo entry from before it.
    view.buffer->break_glue();
    view.buffer->set_macro_mark();
}

void macro_stop_recording(text_command_host& host, TextBufferView& view) {
    if (!is_recording(view))
        return;
    std::vector<std::string> commands = view.buffer->macro_commands();
    // A recording without commands leaves the previous macro in place.
    if (commands.empty()) {
        host.set_status("Stopped recording macro");
        return;
    }
    std::vector<value> elements;
    for (const std::string& text : commands) {
        substring name;
        value args;
        if (!parse_command_string(substring(text), name, args)) {
            log_line() << "Unable to parse command";
            continue;
        }
        value_object element;
        // `name` is only a view, so the element takes a copy that outlives the local command
        // texts.
        element["command"] = value::construct_from_substring_by_value(name);
        element["args"] = std::move(args);
        elements.push_back(value::construct_object_move(std::move(element)));
    }
    last_recorded_macro() = value::construct_array_move(std::move(elements));
    host.set_status("Recorded macro with " + commands_text(commands.size()));
}

void macro_play(text_command_host& host, const value& list) {
    if (!list.is_array())
        return;
    // Holds on to the current view for the whole playback, since a command of the macro may close
    // it.
    SP<TextBufferView> keep = host.current_view();
    // A faulty or unknown element is logged and skipped, and the rest still plays.
    for (const value& element : list.as_array()) {
        substring name;
        if (!element.is_object() || !element.get_string("command", name)) {
            log_line() << "Missing command name";
            continue;
        }
        value args;
        element.get("args", args);
        command* c = host.find_command(name);
        if (!c) {
            log_line() << "Unknown macro command " << name.to_string();
            continue;
        }
        // Asked right before each run and not once for the list, because the commands before it
        // may have changed the state it depends on.
        if (c->is_enabled(args))
            c->run(args);
    }
}

void macro_run_file(text_command_host& host, substring path) {
    std::string resource = path.to_string();
    if (resource.starts_with("res://"))
        resource.erase(0, 6);
    // Only resource paths: a "file" argument from a key binding or plugin must not reach the
    // disk outside the packages (the tree refuses ".." and empty components itself).
    if (!resource.starts_with("Packages/")) {
        host.set_status("Unable to open " + path.to_string());
        return;
    }
    // Checked before the file is read. The counter is 0 for the outermost file, so at most
    // macro_max_file_depth files can be playing at once.
    if (macro_file_depth >= macro_max_file_depth) {
        host.set_status("Macro files nested too deeply: " + path.to_string());
        return;
    }
    char_buffer bytes;
    if (!host.read_resource(substring(resource), bytes, macro_file_limit)) {
        host.set_status("Unable to open " + path.to_string());
        return;
    }
    value list;
    int32_t line = 0;
    int32_t column = 0;
    const char* error = "";
    if (!parse_json(bytes.str(), list, &line, &column, &error)) {
        log_line() << "Unable to parse macro: " << error << " at " << line << ":" << column;
        return;
    }
    if (!list.is_array())
        return;
    // Raised only around the playback, after the last early return, so a file that fails to load
    // leaves the counter unchanged.
    ++macro_file_depth;
    macro_play(host, list);
    --macro_file_depth;
}

bool macro_save_to(text_command_host& host, substring path, notification_target* errors) {
    // Checked here as well as in macro_save, because this function can be called directly and the
    // macro may change while the path is being chosen.
    const value& macro = last_recorded_macro();
    if (!macro.is_array() || macro.as_array().empty())
        return false;
    char_buffer out;
    json_pretty_writer::write(macro, out);
    if (!write_bytes_to_file(path, out.data(), out.size(), write_atomic)) {
        report(errors, "Unable to save " + path.to_string());
        return false;
    }
    host.set_status("Saved " + path.to_string());
    return true;
}

void set_macro_save_path_function(macro_save_path_function f) {
    save_path_function() = std::move(f);
}

bool macro_save(text_command_host& host, notification_target* errors) {
    // Checked before asking for a path, so the user does not choose one for a macro that does not
    // exist.
    const value& macro = last_recorded_macro();
    if (!macro.is_array() || macro.as_array().empty() || !save_path_function())
        return false;
    char_buffer folder;
    std::string initial;
    // The folder is just the suggested start; if it cannot be resolved, the path function is
    // called with an empty string.
    if (resolve_url(substring("res://Packages/User"), folder))
        initial = folder.str().to_string();
    const std::string path = save_path_function()(host, initial);
    // An empty path means that none was chosen, which ends the save without an error message.
    if (path.empty())
        return false;
    return macro_save_to(host, substring(path), errors);
}

// Like the factories below, returns a new object as a raw pointer. The command keeps a pointer to
// `host` and does not own it, so the host has to outlive the command.
command* make_save_macro_command(text_command_host& host) {
    return new save_macro_command(&host);
}

command* make_start_record_macro_command(text_command_host& host) {
    return new start_record_command(&host);
}
command* make_stop_record_macro_command(text_command_host& host) {
    return new stop_record_command(&host);
}
command* make_toggle_record_macro_command(text_command_host& host) {
    return new toggle_record_command(&host);
}
command* make_run_macro_command(text_command_host& host) {
    return new run_macro_command(&host);
}
command* make_run_macro_file_command(text_command_host& host) {
    return new run_macro_file_command(&host);
}
command* make_run_inline_macro_command(text_command_host& host) {
    return new run_inline_macro_command(&host);
}
