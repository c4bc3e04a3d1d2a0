/*
 * Turns a JSON script into a list of edit_step values, plays them on an edit_session and writes
 * the resulting state as JSON. Reading checks the shape of the entire script before a step runs,
 * and each step fills only the fields that belong to its kind. Running then switches on that kind;
 * "keys" and "type" both arrive as key names and share one path. A command or key that does not
 * run is noted in a list and the run goes on, and the report takes that list along with the
 * session.
 */
#include "edit_script.h"

#include <cmath>
#include <limits>

#include "char_buffer.h"
#include "edit_session.h"
#include "json.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_editing.h"

std::string edit_script_error::text() const {
    return "error: " + message + " at line " + std::to_string(line) + " column " +
           std::to_string(column);
}

namespace {

bool fail(const value& at, const std::string& message, edit_script_error& error) {
    error.message = message;
    error.line = at.line() == value::no_position ? 0 : at.line() + 1;
    error.column = at.column() == value::no_position ? 0 : at.column() + 1;
    return false;
}

// A whole number that fits, from an integer or an integral real.
bool whole_number(const value& v, int64_t& out) {
    if (v.is_integer()) {
        out = v.as_int64();
        return true;
    }
    if (v.is_real()) {
        const double d = v.as_double();
        // Infinity equals its own trunc, so the finite test is needed as well. The bound lies just
        // below 2^53, up to which a double holds whole numbers exactly, and it keeps the cast in
        // range: 3.0 gives 3, 2.5 is refused.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15)
            return false;
        out = static_cast<int64_t>(d);
        return true;
    }
    return false;
}

// On failure the step may be half filled, and read_edit_script drops it. The index counts from
// zero, the messages from one.
bool read_step(const value& entry, size_t index, edit_step& step, edit_script_error& error) {
    const std::string where = "step " + std::to_string(index + 1);
    if (!entry.is_object())
        return fail(entry, where + " is not an object", error);
    const value_object& members = entry.as_object();
    // Looked up before the member count is tested, because a command may have "args" beside it
    // while the other kinds must stand alone.
    if (const value* name = entry.find_key("command")) {
        if (!name->is_string() || name->as_string().empty())
            return fail(*name, where + ": \"command\" must be a name", error);
        step.kind = edit_step::command;
        step.name = name->as_string();
        // Without "args" the step keeps its default value, and that is what the command receives.
        if (const value* args = entry.find_key("args"))
            step.args = *args;
        return true;
    }
    // Both {} and an object with two members stop here, so begin() below points at the one member
    // there is.
    if (members.size() != 1)
        return fail(entry,
                    where + " needs one of \"command\", \"select\", \"settings\", \"clock\", "
                            "\"keys\", \"type\"",
                    error);
    const auto& [key, v] = *members.begin();
    if (key == "select") {
        step.kind = edit_step::select;
        if (!v.is_array())
            return fail(v, where + ": \"select\" must be an array of [a, b] pairs", error);
        for (const value& pair : v.as_array()) {
            // Order within a pair is kept, so [7, 3] is a selection with its caret at 3. Only
            // negative offsets are refused here, as the size of the text is not known until the
            // step runs.
            int64_t a = 0;
            int64_t b = 0;
            if (!pair.is_array() || pair.as_array().size() != 2 ||
                !whole_number(pair.as_array()[0], a) || !whole_number(pair.as_array()[1], b) ||
                a < 0 || b < 0)
                return fail(pair, where + ": a region is an [a, b] pair of offsets", error);
            step.regions.emplace_back(a, b);
        }
        if (step.regions.empty())
            return fail(v, where + ": \"select\" needs at least one region", error);
        return true;
    }
    if (key == "settings") {
        step.kind = edit_step::settings;
        if (!v.is_object())
            return fail(v, where + ": \"settings\" must be an object", error);
        step.args = v;
        return true;
    }
    if (key == "clock") {
        step.kind = edit_step::clock;
        // The upper bound is inclusive: 2147483648 ms, a little under 25 days, still passes.
        if (!whole_number(v, step.milliseconds) || step.milliseconds < 0 ||
            step.milliseconds > (int64_t(1) << 31))
            return fail(v, where + ": \"clock\" must be a number of milliseconds", error);
        return true;
    }
    if (key == "keys") {
        step.kind = edit_step::keys;
        if (!v.is_array())
            return fail(v, where + ": \"keys\" must be an array of key names", error);
        for (const value& k : v.as_array()) {
            // Only the form is checked. A name that means nothing to the session is found when it
            // is pressed, and then listed as skipped.
            if (!k.is_string() || k.as_string().empty())
                return fail(k, where + ": a key is a non-empty string", error);
            step.key_list.push_back(k.as_string());
        }
        return true;
    }
    if (key == "type") {
        step.kind = edit_step::type;
        if (!v.is_string())
            return fail(v, where + ": \"type\" must be a string", error);
        // An empty result from a non-empty string is taken as the sign of bad UTF-8. An empty
        // "type" is valid and presses nothing.
        const ustring text = substring_to_ustring(v.str());
        if (text.empty() && !v.as_string().empty())
            return fail(v, where + ": \"type\" is not valid UTF-8", error);
        // One key per code point, so "a", line feed, "(" becomes the names "a", "enter" and "(".
        for (char32_t c : text) {
            if (c == U'\n')
                step.key_list.push_back("enter");
            else if (c == U'\t')
                step.key_list.push_back("tab");
            else
                step.key_list.push_back(usubstring_to_string(usubstring(&c, &c + 1)));
        }
        return true;
    }
    return fail(entry, where + ": unknown step \"" + key + "\"", error);
}

} // namespace

bool read_edit_script(substring text, std::vector<edit_step>& out, edit_script_error& error) {
    value script;
    int32_t line = 0;
    int32_t column = 0;
    const char* message = nullptr;
    // The parser counts lines and columns from zero, the error from one.
    if (!parse_json(text, script, &line, &column, &message)) {
        error.message = message ? message : "Bad JSON";
        error.line = line + 1;
        error.column = column + 1;
        return false;
    }
    if (!script.is_array()) {
        error.message = "a script is a JSON array of steps";
        error.line = 1;
        error.column = 1;
        return false;
    }
    // A script that fails to parse or is no array leaves the old contents of out alone. After a
    // bad entry, out holds the steps before it, so use it only when true is returned.
    out.clear();
    const std::vector<value>& entries = script.as_array();
    for (size_t i = 0; i < entries.size(); ++i) {
        edit_step step;
        if (!read_step(entries[i], i, step, error))
            return false;
        out.push_back(std::move(step));
    }
    return true;
}

void run_edit_script(edit_session& session, const std::vector<edit_step>& steps,
                     void (*advance_clock)(int64_t milliseconds),
                     std::vector<std::string>& skipped) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const edit_step& step = steps[i];
        const std::string where = "step " + std::to_string(i + 1) + ": ";
        switch (step.kind) {
        case edit_step::command:
            if (!session.run(step.name, step.args))
                skipped.push_back(where + step.name);
            break;
        case edit_step::select: {
            RegionSet regions;
            // Read for each step, since earlier steps may have changed the text. Offsets past the
            // end are pulled back: in a text of 20, [5, 100] selects 5 to 20.
            const int64_t size = session.buffer().size();
            for (const auto& [a, b] : step.regions)
                regions.add(SelectionRegion(std::min(a, size), std::min(b, size)));
            session.buffer().begin_edit("select");
            view_set_selection(session.view(), regions);
            session.buffer().end_edit(false, false);
            break;
        }
        case edit_step::settings:
            for (const auto& [key, v] : step.args.as_object())
                session.set_setting(key, v);
            break;
        case edit_step::clock:
            if (advance_clock)
                advance_clock(step.milliseconds);
            break;
        case edit_step::keys:
        case edit_step::type:
            // Each key that fails adds its own entry, so one step can be listed several times, and
            // the remaining keys are still pressed.
            for (const std::string& key : step.key_list)
                if (!session.press(key))
                    skipped.push_back(where + key);
            break;
        }
    }
}

std::string edit_report_json(edit_session& session, const std::vector<std::string>& skipped) {
    value_object report;
    report["syntax"] = value::construct_from_string(session.syntax_path());
    report["text"] = value::construct_from_string(ustring_to_string(session.text()));
    std::vector<value> selections;
    const TokenStorage& storage = session.buffer().storage();
    for (const SelectionRegion& r : session.view().selection->selection) {
        int32_t row = 0;
        int32_t column = 0;
        // Row and column are those of b, the end of the region that moves, not of its beginning.
        storage.rowcol(r.b, row, column);
        value_object one;
        one["a"] = value::construct_int(r.a);
        one["b"] = value::construct_int(r.b);
        one["row"] = value::construct_int(row);
        one["column"] = value::construct_int(column);
        selections.push_back(value::construct_object_move(std::move(one)));
    }
    report["selections"] = value::construct_array_move(std::move(selections));
    std::vector<value> statuses;
    for (const std::string& s : session.host().statuses)
        statuses.push_back(value::construct_from_string(s));
    report["status"] = value::construct_array_move(std::move(statuses));
    std::vector<value> skipped_values;
    for (const std::string& s : skipped)
        skipped_values.push_back(value::construct_from_string(s));
    report["skipped"] = value::construct_array_move(std::move(skipped_values));
    char_buffer out;
    // The report is moved from here and must not be read afterwards.
    value::construct_object_move(std::move(report)).to_json(out);
    return out.to_string() + "\n";
}
