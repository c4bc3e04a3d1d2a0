// The command palette: its entries, the input steps of a fake input command through the
// multi-step input control, the overlay's memory, the right-hand texts and the command strings
// of the computed entries, and the Default command list against the commands a window has.

#include "command_palette_overlay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "atom_table.h"
#include "char_buffer.h"
#include "command_loader.h"
#include "dialog_panel_control.h"
#include "edit_window.h"
#include "font_test_support.h"
#include "headless_window.h"
#include "html_phantom.h"
#include "json.h"
#include "pane_container_control.h"
#include "px_canvas_font_factory.h"
#include "px_event.h"
#include "px_runtime.h"
#include "px_window.h"
#include "resource_test_support.h"
#include "settings.h"
#include "snippet_manager.h"
#include "syntax_finder.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "token_storage.h"
#include "widget_text_control.h"
#include "window.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_platform.h"
#include "workspace_test_support.h"

namespace {

value palette_json(const std::string& text) {
    value v;
    // A parse error is reported with the text but does not end the test; the caller gets the value
    // as the parser left it.
    EXPECT_TRUE(parse_json(substring(text), v)) << text;
    return v;
}

px_event palette_key(int32_t code, bool down = true) {
    // The braces zero every field, so the event carries nothing beyond what is set below.
    px_event e{};
    e.type = px_event_key;
    e.key = code;
    e.down = down;
    return e;
}

// A two-step input: a list of fruits (no items when args hold "none"), then a text that must not
// be "bad"; "back" from next_input when args hold "back".
struct palette_log {
    // Handlers, commands and the done callback all write here, so one comparison checks both what
    // was called and in which order.
    std::vector<std::string> lines;
};

class palette_text_handler final : public command_input_handler {
public:
    explicit palette_text_handler(palette_log& log) : m_log(log) {}
    std::string name() override { return "note"; }
    bool fill_step(const value&, input_step& step) override {
        step.placeholder = "Note";
        step.text = "first";
        // False makes this a text step and true, as in the list handler below, a list step. The
        // field starts with "first".
        return false;
    }
    // Only the string "bad" is refused; a value of another type passes.
    bool validate(const value& v) override { return !(v.is_string() && v.as_string() == "bad"); }
    input_preview preview(const value& v) override {
        return {v.is_string() ? "note: " + v.as_string() : "", true};
    }
    void cancel() override { m_log.lines.push_back("cancel note"); }

private:
    palette_log& m_log;
};

class palette_list_handler final : public command_input_handler {
public:
    explicit palette_list_handler(palette_log& log) : m_log(log) {}
    std::string name() override { return "fruit"; }
    bool fill_step(const value& args, input_step& step) override {
        // Only the presence of the key counts, not its value. The text after the tab in
        // "apple\tred" belongs to the right-hand side of the row.
        if (!args.find_key("none"))
            step.items = {"apple\tred", "banana", "cherry"};
        // The second item is preselected, so the test can tell the handler's choice from a default
        // of the first row.
        step.selected = 1;
        return true;
    }
    value value_of_row(int32_t item) override {
        static const char* names[] = {"apple", "banana", "cherry"};
        // The item is used as an index unchecked, so it must be 0, 1 or 2. The strings repeat the
        // items without their right-hand text.
        return value::construct_from_cstring(names[item]);
    }
    next_input_result next_input(const value& args) override {
        next_input_result r;
        // With "back" the result carries no handler. Otherwise the text step follows, and as that
        // handler does not override next_input, it is the last one.
        if (args.find_key("back"))
            r.back = true;
        else
            r.handler = std::make_unique<palette_text_handler>(m_log);
        return r;
    }
    void cancel() override { m_log.lines.push_back("cancel fruit"); }

private:
    palette_log& m_log;
};

class palette_ask_command final : public input_command {
public:
    explicit palette_ask_command(palette_log& log) : m_log(log) {}
    const char* name() const override { return "ask"; }
    void run(const value& args) override {
        char_buffer json;
        // Logging the arguments as JSON shows in one line how the entry's own and the collected
        // ones were merged.
        args.to_json(json);
        m_log.lines.push_back("ask " + json.to_string());
    }
    std::unique_ptr<command_input_handler> create_input_handler(const value&) override {
        // The arguments are ignored here: the chain starts with the list, and the list handler
        // itself looks for "none" and "back".
        return std::make_unique<palette_list_handler>(m_log);
    }

private:
    palette_log& m_log;
};

class palette_plain_command final : public command {
public:
    // The name is kept as a pointer, so it has to outlive the command; the probe passes string
    // literals.
    palette_plain_command(palette_log& log, const char* n, bool visible, bool enabled)
        : m_log(log), m_name(n), m_visible(visible), m_enabled(enabled) {}
    const char* name() const override { return m_name; }
    void run(const value&) override { m_log.lines.push_back(std::string("run ") + m_name); }
    bool is_visible(const value&) override { return m_visible; }
    bool is_enabled(const value&) override { return m_enabled; }

private:
    palette_log& m_log;
    const char* m_name;
    bool m_visible, m_enabled;
};

// Where the palette's commands are looked up.
class palette_probe final : public control {
public:
    explicit palette_probe(palette_log& log) : m_log(log) {}
    // One command can run, one is invisible, one is disabled and one asks for input, so each
    // reason for leaving an entry out can be checked on its own.
    void add_commands(std::vector<command*>& out) override {
        out.push_back(new palette_plain_command(m_log, "plain", true, true));
        out.push_back(new palette_plain_command(m_log, "hidden", false, true));
        out.push_back(new palette_plain_command(m_log, "disabled", true, false));
        out.push_back(new palette_ask_command(m_log));
    }

private:
    palette_log& m_log;
};

// Deliberately not in caption order, so that the sorting shows. Three entries share the command
// "ask" and differ in their arguments, which choose the path through the handlers.
const char* const palette_list = R"([
    {"caption": "Plain", "command": "plain"},
    {"caption": "Hidden", "command": "hidden"},
    {"caption": "Disabled", "command": "disabled"},
    {"caption": "Unknown", "command": "nobody_registers_this"},
    {"caption": "Ask", "command": "ask", "args": {"x": 1}},
    {"caption": "Ask Back", "command": "ask", "args": {"back": true}},
    {"caption": "Ask None", "command": "ask", "args": {"none": true}}
])";

class CommandPalette : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        // The fonts are pinned before the UI starts so that measured widths do not depend on the
        // machine's fonts.
        pin_test_fonts(LUMARIN_SOURCE_DIR);
        start_ui();
        commands.apply({palette_json(palette_list)});
        probe = make_sp<palette_probe>(log);
    }
    void TearDown() override { end_ui(); }

    std::unique_ptr<command_palette_data_source> source() {
        // The chain holds the probe alone, and there are no key bindings and no window source, so
        // the entries come from the list above. The text and caption are the fixture's, so they
        // carry over from one source to the next.
        return std::make_unique<command_palette_data_source>(
            std::vector<SP<control>>{probe}, text, caption, nullptr, &commands, nullptr,
            [this] { log.lines.push_back("done"); });
    }
    SP<multi_step_input_control> input(const value& initial = value()) {
        // Every call builds a fresh control over a fresh source, while `state`, the text and the
        // caption are shared, as they are between two showings of the real palette. The last
        // argument says that no text was given by the caller.
        return make_sp<multi_step_input_control>(
            source(),
            [this] { return make_sp<plugin_text_widget_control>(environment, 0, nullptr); }, &state,
            initial, false);
    }
    static void type(multi_step_input_control& c, const std::string& text) {
        c.field()->set_text(text);
        // Setting the text is not enough by itself: the update is called by hand, so the filter
        // has followed before the next key is sent.
        c.on_update();
    }

    command_loader commands{tree};
    // Declared before the probe, so it is destroyed after it; the probe holds a reference to this
    // log.
    palette_log log;
    SP<palette_probe> probe;
    std::string text, caption;
    overlay_state state;
};

} // namespace

TEST_F(CommandPalette, EntriesStepsBackAndRun) {
    // Hidden, disabled and unregistered commands are not listed; the rest by caption.
    std::unique_ptr<command_palette_data_source> s = source();
    // Seven entries are in the list and four remain, now sorted by caption.
    std::vector<std::string> captions;
    for (const auto& e : s->entries())
        captions.push_back(e.caption.to_string());
    EXPECT_EQ(captions, (std::vector<std::string>{"Ask", "Ask Back", "Ask None", "Plain"}));

    SP<multi_step_input_control> c = input();
    ASSERT_TRUE(c->is_list_step());
    type(*c, "ask");
    // Three captions contain "ask"; the exact one, item 0 of the sorted entries, has to be
    // selected.
    EXPECT_EQ(c->filter()->item_of_row(c->selected_row()), 0);
    // A plain command runs as soon as it is chosen, after the palette closed.
    type(*c, "plain");
    EXPECT_TRUE(c->preview_event(palette_key(px_key_enter)));
    // "done" comes first: the palette closes before the command runs, so the command does not find
    // it still open.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"done", "run plain"}));
    // The text is what was typed and the caption is that of the chosen entry; both are needed to
    // restore the palette next time.
    EXPECT_EQ(text, "plain");
    EXPECT_EQ(caption, "Plain");
    EXPECT_EQ(state.last_filter, "plain");
    // The history pairs the typed filter with the caption it led to.
    EXPECT_EQ(state.history[0], filter_history::entry("plain", "Plain"));
    log.lines.clear();

    // "Ask": the list step starts at the handler's selected item; its block follows the entry's.
    c = input();
    // The shared text still holds "plain" from the run above, so the field is filled anew.
    type(*c, "ask");
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    ASSERT_TRUE(c->is_list_step());
    EXPECT_EQ(c->rows(), std::vector<std::string>{"<body id=command-palette-command>Ask</body>"});
    // Row and item numbers differ once a list is filtered or sorted, so the row is mapped back to
    // its item. Item 1 is the banana, as the handler asked.
    EXPECT_EQ(c->filter()->item_of_row(c->selected_row()), 1);
    // Kept for the comparison after the next step, whose own content could need less room.
    const double width_of_entries = c->list_width();
    // Down moves and the choice is the apple, shown as its text before the tab.
    EXPECT_TRUE(c->preview_event(palette_key(px_key_up)));
    // The key before this one took the selection from item 1 to item 0, so Enter commits the
    // apple.
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    ASSERT_FALSE(c->is_list_step());
    EXPECT_EQ(c->rows().back(), "<body id=command-palette-input>apple</body>");
    // The text step opens with the handler's own text, and the preview is already computed from it
    // before anything is typed.
    EXPECT_EQ(c->query(), "first");
    EXPECT_EQ(c->preview_text(), "note: first");
    EXPECT_GE(c->list_width(), width_of_entries) << "the width never shrinks";

    // Validate false: the step stays as it was.
    type(*c, "bad");
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    // The two values are the entry index and the fruit; the refused note was not added as a third.
    EXPECT_EQ(c->values().size(), 2u);
    EXPECT_EQ(c->query(), "bad");

    // Backspace in an empty field: back to the list step, then to the entry list.
    type(*c, "");
    // Going back needs an empty field, so the test empties it, and gives it the focus as it would
    // have when the user types.
    control::set_focus(c->field());
    EXPECT_TRUE(c->preview_event(palette_key(px_key_backspace)));
    EXPECT_TRUE(c->is_list_step());
    // The fruit was dropped and the entry index is left, so the list is asked again.
    EXPECT_EQ(c->values().size(), 1u);
    // The handler of the step being left is the one told to cancel; the list handler is still in
    // use and logs nothing yet.
    EXPECT_EQ(log.lines, std::vector<std::string>{"cancel note"});
    type(*c, "");
    control::set_focus(c->field());
    EXPECT_TRUE(c->preview_event(palette_key(px_key_backspace)));
    EXPECT_TRUE(c->values().empty());
    // Leaving the list step cancels its handler too, and with no value left the palette is back at
    // its entries.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"cancel note", "cancel fruit"}));
    log.lines.clear();

    // Through both steps: the command runs with its own and the collected arguments.
    type(*c, "ask");
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter))); // banana
    // The quotes check that typed text reaches the command as a value and is escaped only when
    // printed.
    type(*c, "ripe \"one\"");
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    // "x" comes from the entry, "fruit" and "note" from the handlers under their names. No cancel
    // lines appear, because a completed input is not cancelled.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "done", R"(ask {"fruit": "banana", "note": "ripe \"one\"", "x": 1})"}));
    log.lines.clear();

    // A list with no items passes at once with the block "null"; "back" from next_input returns
    // to the step before.
    c = input();
    type(*c, "ask none");
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    // One block is the entry's and one is the skipped list's, although Enter was pressed only
    // once.
    EXPECT_EQ(c->rows().size(), 2u);
    EXPECT_EQ(c->rows().back(), "<body id=command-palette-input>null</body>");
    EXPECT_FALSE(c->is_list_step()) << "on to the text step";
    c = input();
    type(*c, "ask back");
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    ASSERT_TRUE(c->is_list_step());
    // The entry index is the only value while the fruit list is showing.
    ASSERT_EQ(c->values().size(), 1u);
    // Enter picks the banana, whose next_input answers "back".
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    EXPECT_TRUE(c->is_list_step());
    EXPECT_TRUE(c->values().empty()) << "the step before the answered one is asked again";
    EXPECT_EQ(log.lines, std::vector<std::string>{}) << "a handler that said back is not cancelled";

    // Cancelling the steps forgets the last query.
    c->cancel_steps();
    // Earlier runs in this test stored a filter here, so the empty text shows that it was really
    // cleared.
    EXPECT_EQ(state.last_filter, "");
}

TEST_F(CommandPalette, OverlayRemembersStartsAtCommandsAndCancelsInPlace) {
    SP<control> pane = make_sp<control>();
    // A fixed parent size is needed because the palette takes its width, height limit and centring
    // from the parent.
    pane->set_frame(rect{0, 0, 1000, 700});
    SP<command_palette_overlay> palette =
        make_sp<command_palette_overlay>(environment, &commands, nullptr, &state);
    pane->add_child(palette.get());
    // The chain is given directly, so no window is needed. With no window there is also nobody to
    // run the layout, so the parent and then the palette are laid out by hand.
    auto show = [&](const char* args) {
        palette->show_for_chain({probe}, palette_json(args));
        pane->layout();
        palette->layout();
    };

    show("{}");
    ASSERT_NE(palette->input(), nullptr);
    // An incomplete word is typed on purpose, so the remembered text can be told from the caption
    // "Plain".
    palette->input()->field()->set_text("pla");
    palette->input()->on_update();
    ASSERT_TRUE(palette->input()->preview_event(palette_key(px_key_enter)));
    EXPECT_EQ(palette->input(), nullptr) << "closed by the run";
    EXPECT_EQ(log.lines.back(), "run plain");
    // What was typed is remembered, not the caption it found.
    EXPECT_EQ(palette->remembered_text(), "pla");

    // The next palette starts with the text selected and the entry highlighted.
    show("{}");
    // A plain pointer, good only until the palette is closed or shown anew with another input.
    multi_step_input_control* c = palette->input();
    EXPECT_EQ(c->query(), "pla");
    // The region from 0 to 3 covers all of "pla", so the next key typed replaces it.
    EXPECT_EQ(c->field()->view()->selection->selection[0], SelectionRegion(0, 3));
    // Row to item to text: this checks the highlighted entry itself and not just a row number.
    EXPECT_EQ(c->filter()->items()[size_t(c->filter()->item_of_row(c->selected_row()))].text,
              substring("Plain"));
    EXPECT_GT(palette->height(), 0);

    // "cancel" empties it in place: no child, height 0, nothing remembered.
    ASSERT_TRUE(palette->run_command("cancel", value()));
    EXPECT_EQ(palette->input(), nullptr);
    // The layout has to run once more with no input, to show that it keeps the height at 0.
    palette->layout();
    EXPECT_EQ(palette->height(), 0);
    // Cancelling does not set the keep flag, so the text kept from the last run is gone.
    EXPECT_EQ(palette->remembered_text(), "");
    show("{}");
    EXPECT_EQ(palette->input()->query(), "");

    // "command" starts at the first input step even when the remembered text filters it out.
    palette->hide();
    show(R"({"text": "plain"})");
    EXPECT_EQ(palette->input()->query(), "plain");
    // An empty region at 5, the length of "plain": the caret stands at the end and typing goes on
    // from there.
    EXPECT_EQ(palette->input()->field()->view()->selection->selection[0], SelectionRegion(5, 5))
        << "a given text is not selected";
    // The palette is still open with "plain" in it, so this also checks that an open input is
    // replaced. The command has to be spelled exactly as the entry's, with its JSON, to be found.
    show(R"({"command": "ask {\"x\": 1}", "args": {"extra": true}})");
    ASSERT_NE(palette->input(), nullptr);
    // The entry index was filled in from the start, so the first thing asked is the fruit.
    EXPECT_EQ(palette->input()->values().size(), 1u);
    EXPECT_TRUE(palette->input()->is_list_step());
    EXPECT_EQ(palette->input()->rows()[0], "<body id=command-palette-command>Ask</body>");
    palette->hide();
}

TEST_F(CommandPalette, RightHandTextsCommandStringsAndThePreviewStyle) {
    struct palette_cut_case {
        std::string text;
        std::string shown;
    };
    // These three take two, three and four bytes in UTF-8, one for each length of a character
    // beyond ASCII.
    const std::string e_acute = "\xc3\xa9";
    const std::string euro = "\xe2\x82\xac";
    const std::string emoji = "\xf0\x9f\x98\x80";
    // The limit is 31 bytes. 30 letters and a two-byte character make 32, so the whole character
    // goes and 30 are left. 29 letters and the same character make exactly 31, so it stays and
    // only the "b" is cut. The longer characters repeat this on both sides of the limit.
    const std::vector<palette_cut_case> cuts = {
        {"Ctrl+Shift+P", "Ctrl+Shift+P"},
        {std::string(40, 'a'), std::string(31, 'a')},
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(30, 'a') + e_acute, std::string(30, 'a')},
        {std::string(29, 'a') + e_acute + "b", std::string(29, 'a') + e_acute},
        {std::string(29, 'a') + euro, std::string(29, 'a')},
        {std::string(28, 'a') + emoji, std::string(28, 'a')},
        {std::string(27, 'a') + emoji + "z", std::string(27, 'a') + emoji},
        {"", ""},
    };
    for (const palette_cut_case& c : cuts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(palette_right_text(substring(c.text)).to_string(), c.shown);
    }

    // Paths and names with quotes, backslashes and non-ASCII: jq reads the same text back.
    resource_test::temp_folder tmp;
    // The last name looks like the end of a JSON string followed by another key; it must come back
    // as plain text and add no key.
    const std::vector<std::string> names = {
        R"(Packages/A "B"/C.lumarin-syntax)", R"(Packages\Win\x.lumarin-syntax)",
        "Packages/\xc3\x89t\xc3\xa9/\xe2\x82\xac.lumarin-syntax", "\", \"evil\": \"1"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (const auto& [command, key] :
             {std::pair{palette_syntax_command(substring(name)), "syntax"},
              std::pair{palette_snippet_command(substring(name)), "name"}}) {
            // The command is a name, a space and the JSON. The first space is the right one to cut
            // at, because the name comes first and has none, while a path may have some.
            const std::string json = command.substr(command.find(' ') + 1);
            // The JSON goes through a file, so the shell never sees its quotes and backslashes.
            resource_test::write_text(tmp.path() / "args.json", json);
            // The -j option prints the string raw and without a newline, so the output can be
            // compared with the name byte for byte.
            std::string cmd =
                std::string("jq -j '.") + key + "' '" + (tmp.path() / "args.json").string() + "'";
            std::string out;
            // If the program cannot be started, `out` stays empty and the comparison below fails.
            if (FILE* p = popen(cmd.c_str(), "r")) {
                char buf[512];
                size_t n;
                // Reads until nothing more comes and appends by length, so an output longer than
                // the buffer is joined correctly.
                while ((n = fread(buf, 1, sizeof buf, p)) > 0)
                    out.append(buf, n);
                EXPECT_EQ(pclose(p), 0);
            }
            EXPECT_EQ(out, name);
            // An outside reader agreed above; the program's own parser has to accept the same text
            // as well.
            value args;
            ASSERT_TRUE(parse_json(substring(json), args));
            EXPECT_EQ(args.as_object().size(), 1u) << "no injected keys";
        }
    }

    // The preview's style: the family as a CSS string, the rule closed.
    EXPECT_EQ(multi_step_preview_css(substring(R"(My "Odd" \Font)"), 14.4, 0xff112233),
              R"(html {background-color: #00000000; font-family: "My \"Odd\" \\Font"; )"
              R"(font-size: 14px; color: #332211})");
}

namespace {
// Takes every default of the base class, for a window that needs no service of its own.
class palette_quiet_services final : public window_services {};
} // namespace

TEST_F(CommandPalette, DefaultListNamesOnlyCommandsAWindowHas) {
    // The shipped list, found along the focus chain of a window showing a text sheet, as the
    // palette looks its entries up.
    std::ifstream in(std::string(LUMARIN_SOURCE_DIR) +
                     "/packages/Default/Default.lumarin-commands");
    std::stringstream bytes;
    bytes << in.rdbuf();
    value file;
    ASSERT_TRUE(parse_json(substring(bytes.str()), file));
    // A loader separate from the fixture's, which holds the made-up list.
    command_loader shipped(tree);
    shipped.apply({file});
    // Without this, a list that came out empty would let the loop below pass without checking
    // anything.
    ASSERT_GT(shipped.entries().size(), 20u);

    // Started before the window exists and ended after the inner block has released it, so the
    // window never lives without it.
    start_file_reading(2);
    palette_quiet_services services;
    {
        SP<edit_window> w = make_sp<edit_window>(environment, loader, services);
        w->set_frame(rect{0, 0, 800, 600});
        // A new file puts a text sheet in the window, so the focus chain reaches the commands of
        // the text view too.
        w->new_file(0, 0, substring());
        std::vector<SP<control>> chain;
        w->collect_focus_chain(chain);
        std::string no_text, no_caption;
        // Without a loader and a window source this one is not used for its entries, only to look
        // up names along the chain.
        command_palette_data_source lookup(chain, no_text, no_caption, nullptr, nullptr, nullptr,
                                           nullptr);
        bool save_as = false;
        for (const command_list_entry& e : shipped.entries()) {
            substring name;
            value args;
            // The loop needs the name, so a command string that does not parse stops the test
            // here.
            ASSERT_TRUE(parse_command_string(e.command, name, args)) << e.command.to_string();
            // Asks only whether the name is found; a command that happens to be disabled in an
            // empty file still counts.
            EXPECT_FALSE(lookup.find_commands(name).empty())
                << "\"" << e.caption.to_string() << "\" names " << name.to_string()
                << ", which no code registers";
            // Collects over the whole loop, so one entry with both the caption and the command is
            // enough.
            save_as |=
                e.caption == substring("File: Save As") && e.command == substring("prompt_save_as");
        }
        EXPECT_TRUE(save_as);
        // The palette and the quick panel hang in every pane.
        ASSERT_NE(w->pane(0), nullptr);
        EXPECT_NE(w->pane(0)->find_overlay("command_palette"), nullptr);
        EXPECT_NE(w->pane(0)->find_overlay("quick_panel"), nullptr);
        // The window is closed while its services are still there; they are declared outside this
        // block and go later.
        w->close_window();
    }
    end_file_reading();
}

namespace {
class palette_listing_services final : public window_services {
public:
    explicit palette_listing_services(const command_loader& list) : m_list(list) {}
    // The window gets its palette list from here. Only a reference is kept, so the loader has to
    // outlive the services; in the test it is declared before them.
    const command_loader* palette_commands() override { return &m_list; }

private:
    const command_loader& m_list;
};
} // namespace

TEST_F(CommandPalette, ShowsOverTheSheetsText) {
    // The sheet's text paints into surfaces of its own; the palette hanging over it must still
    // reach the screen, in a composed frame as on the display.
    std::ifstream in(std::string(LUMARIN_SOURCE_DIR) +
                     "/packages/Default/Default.lumarin-commands");
    std::stringstream bytes;
    bytes << in.rdbuf();
    value file;
    ASSERT_TRUE(parse_json(substring(bytes.str()), file));
    command_loader shipped(tree);
    shipped.apply({file});
    start_file_reading(2);
    palette_listing_services services(shipped);
    headless_window_platform platform;
    default_window_factory factory(platform);
    {
        SP<edit_window> w = make_sp<edit_window>(environment, loader, services);
        // The sheet has to exist before the first picture is taken, as it is what the palette must
        // cover.
        w->new_file(0, 0, substring());
        window* win = factory.create_window(800, 600, "palette", 0, w);
        ASSERT_NE(win, nullptr);
        win->show();
        px_window* native = win->native_window();
        auto compose = [&] {
            // One pass can queue work for another, such as a layout after an update, so a few
            // rounds are run before the frame is composed.
            for (int i = 0; i < 3; ++i) {
                px_run_deferred_calls();
                w->run_pending_updates();
                w->run_pending_layout();
            }
            compose_window_frame(*native, w.get());
            // The lambda returns by value, so each picture is a copy that later frames do not
            // change.
            return headless_backend(*native).pixels();
        };
        // The picture without the palette; both later ones are compared with it.
        const std::vector<uint32_t> bare = compose();
        pane_container_control* pane = w->pane(0);
        ASSERT_NE(pane, nullptr);
        pane->show_overlay(pane->find_overlay("command_palette"), value());
        const std::vector<uint32_t> shown = compose();
        overlay_control* palette = pane->shown_overlay();
        ASSERT_NE(palette, nullptr);
        // The pixels are counted in window coordinates, so the frame is needed in those and not in
        // the pane's. It is taken once, because the same area is checked again after the palette
        // is hidden.
        const rect r = palette->frame_in_window();
        ASSERT_GT(r.width(), 0);
        ASSERT_GT(r.height(), 0);
        const int32_t width = headless_backend(*native).width();
        auto changed_inside = [&](const std::vector<uint32_t>& now) {
            int changed = 0;
            // Pixels are stored row by row: in a picture 800 wide, the one at x 10 and y 2 is
            // number 1610.
            for (int32_t y = int32_t(r.y0); y < int32_t(r.y1); ++y)
                for (int32_t x = int32_t(r.x0); x < int32_t(r.x1); ++x)
                    changed += bare[size_t(y) * size_t(width) + size_t(x)] !=
                               now[size_t(y) * size_t(width) + size_t(x)];
            return changed;
        };
        EXPECT_GT(changed_inside(shown), 100)
            << "the palette at " << r.x0 << "," << r.y0 << " " << r.width() << "x" << r.height()
            << " left the sheet's pixels as they were";
        pane->hide_overlay();
        // Hiding must give the sheet back exactly, so no pixel in the area may differ from the
        // first picture.
        EXPECT_EQ(changed_inside(compose()), 0);
        // The layers are released before the platform destroys its windows, and the calls this
        // leaves queued are run while the control is still alive.
        w->release_layers();
        platform.destroy_all();
        px_run_deferred_calls();
    }
    end_file_reading();
}

namespace {

// A text view over `text` in the buffer's own syntax, the caret at its end.
SP<dozudev_text_control> palette_text_view(text_control_environment& environment,
                                           const std::u32string& text) {
    SP<TextBuffer> buffer = environment.create_buffer();
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &environment.font_factory());
    // The view gets settings of its own, so a test can change them without touching another view.
    view->set_settings(make_sp<settings>());
    // The text is inserted inside a begin and end pair, which closes it as one edit before the
    // caret is placed.
    buffer->begin_edit(substring());
    buffer->insert(0, usubstring(text), true);
    buffer->end_edit(false, false);
    // Both ends of the region are the length of the text, so it is an empty selection: 9 for "int
    // main;".
    view->selection->selection =
        RegionSet(SelectionRegion(int64_t(text.size()), int64_t(text.size())));
    return make_sp<dozudev_text_control>(view, environment);
}

std::unique_ptr<Snippet> palette_snippet(const std::string& path, const std::string& description,
                                         const std::u32string& trigger, const std::string& scope) {
    auto s = std::make_unique<Snippet>();
    s->path = path;
    s->description = description;
    s->tab_trigger = trigger;
    s->scope = scope;
    // The content plays no part in the listing; it only has to be something.
    s->content = "x";
    return s;
}

} // namespace

TEST_F(CommandPalette, SyntaxAndSnippetEntriesOfTheFocusedView) {
    SnippetManager snippets(tree);
    SP<dozudev_text_control> text = palette_text_view(environment, U"int main;");
    // Position 9 is the caret, so this reads the same scope that the snippet entries are chosen
    // by.
    const interned_scope* atom = text->view()->buffer->storage().scope_at(9);
    const std::string scope = atom ? atom->text().to_string() : std::string();
    // Eleven characters with the space at the end, so a longer scope name with the same beginning
    // does not pass.
    ASSERT_EQ(scope.substr(0, 11), "text.plain ") << "the scopes the snippet table below assumes";

    // Every syntax the finder knows that is not hidden, once, in its order, with a command that
    // reads back to the syntax's path.
    std::vector<std::string> wanted;
    // Caption and path are joined by a newline, so one comparison of two lists checks the names,
    // the commands and the order together.
    for (const SyntaxFinder::syntax_info& s : environment.syntax_finder().syntaxes())
        if (!s.hidden)
            wanted.push_back("Set Syntax: " +
                             (s.name.empty()
                                  ? environment.syntax_finder().syntax_name(substring(s.path))
                                  : s.name) +
                             "\n" + s.path);
    ASSERT_GE(wanted.size(), 3u);
    {
        std::unique_ptr<command_palette_data_source> s = source();
        // The computed entries are appended, so everything from this index on is theirs.
        const size_t listed = s->entries().size();
        // The text view stands last in the chain, where the search for the deepest one begins.
        palette_syntax_entries({probe, text}, environment.syntax_finder(), *s);
        std::vector<std::string> got;
        for (size_t i = listed; i < s->entries().size(); ++i) {
            substring name;
            value args;
            ASSERT_TRUE(parse_command_string(s->entries()[i].command, name, args));
            EXPECT_EQ(name, substring("set_file_type"));
            substring path;
            ASSERT_TRUE(args.get_string("syntax", path));
            EXPECT_EQ(args.as_object().size(), 1u);
            EXPECT_TRUE(s->annotations()[i].empty());
            got.push_back(s->entries()[i].caption.to_string() + "\n" + path.to_string());
        }
        EXPECT_EQ(got, wanted);
        // One entry is spelled out in full, since the list above is built by the same naming rule
        // as the code under test.
        EXPECT_NE(std::find(got.begin(), got.end(), "Set Syntax: C\nPackages/C/C.tmLanguage"),
                  got.end());
    }
    // No text view at the end of the chain, or a widget field there: nothing is computed.
    SP<plugin_text_widget_control> field =
        make_sp<plugin_text_widget_control>(environment, 0, nullptr);
    // The second chain matters because the field is itself a text control and is passed over only
    // for being a widget.
    for (const std::vector<SP<control>>& chain :
         {std::vector<SP<control>>{probe}, std::vector<SP<control>>{probe, field}}) {
        std::unique_ptr<command_palette_data_source> s = source();
        const size_t listed = s->entries().size();
        palette_syntax_entries(chain, environment.syntax_finder(), *s);
        palette_snippet_entries(chain, &snippets, *s);
        EXPECT_EQ(s->entries().size(), listed);
    }

    // Snippets by the scope at the first caret ("text.plain"), in the manager's (path) order.
    struct snippet_case {
        const char* path;
        const char* description;
        std::u32string trigger;
        const char* selector;
        bool listed;
        const char* annotation;
    };
    // The rows are in path order, as the results are compared in turn. The caret's scope matches
    // "text" and "text.plain"; "text - text.plain" takes it out again, and "source.c, text"
    // matches by its second part. Two rows share "source.c", so the second uses the verdict stored
    // for the first.
    const std::vector<snippet_case> cases = {
        {"Packages/A/everywhere.lumarin-snippet", "Everywhere", U"for", "", true, "for,tab"},
        {"Packages/A/plain.lumarin-snippet", "Plain", U"", "text.plain", true, ""},
        {"Packages/A/text.lumarin-snippet", "Text", U"t\u00e9", "text", true, "t\u00e9,tab"},
        {"Packages/B/c.lumarin-snippet", "C only", U"if", "source.c", false, ""},
        {"Packages/B/not plain.lumarin-snippet", "Not plain", U"", "text - text.plain", false, ""},
        {"Packages/B/other c.lumarin-snippet", "C again", U"", "source.c", false, ""},
        {"Packages/C/quote \"q\" \\.lumarin-snippet", "Quote \"q\"", U"q", "source.c, text", true,
         "q,tab"},
    };
    SnippetManager::snippet_map map;
    for (const snippet_case& c : cases)
        map[c.path] = palette_snippet(c.path, c.description, c.trigger, c.selector);
    snippets.replace_all(std::move(map));
    std::unique_ptr<command_palette_data_source> s = source();
    const size_t listed = s->entries().size();
    palette_snippet_entries({probe, text}, &snippets, *s);
    // Walks the appended entries while the loop walks the table, skipping rows that should be
    // missing. With 4 listed entries and 4 matching rows it goes from 4 to 8, and the check after
    // the loop shows that nothing else was added.
    size_t at = listed;
    for (const snippet_case& c : cases) {
        SCOPED_TRACE(c.path);
        if (!c.listed)
            continue;
        // Stops before an entry that is not there would be read.
        ASSERT_LT(at, s->entries().size());
        EXPECT_EQ(s->entries()[at].caption.to_string(), std::string("Snippet: ") + c.description);
        substring name;
        value args;
        ASSERT_TRUE(parse_command_string(s->entries()[at].command, name, args));
        EXPECT_EQ(name, substring("insert_snippet"));
        substring path;
        ASSERT_TRUE(args.get_string("name", path));
        EXPECT_EQ(path, substring(c.path));
        EXPECT_EQ(s->annotations()[at].to_string(), c.annotation);
        ++at;
    }
    EXPECT_EQ(at, s->entries().size());

    // In the overlay: the computed entries are listed, and the snippet's row shows "for,tab".
    environment.snippets = &snippets;
    SP<control> pane = make_sp<control>();
    pane->set_frame(rect{0, 0, 1000, 700});
    SP<command_palette_overlay> palette =
        make_sp<command_palette_overlay>(environment, &commands, nullptr, &state);
    pane->add_child(palette.get());
    // A null value is no object, so the palette opens with neither a text nor a command given.
    palette->show_for_chain({probe, text}, value());
    ASSERT_NE(palette->input(), nullptr);
    // The filter belongs to the input, so this reference ends with the hide() below.
    value_filter_source& listed_rows = *palette->input()->filter();
    // Finds the item by its caption and turns it into its row. An unknown caption gives -1, so one
    // test against 0 covers both a missing item and one that has no row.
    auto row_of = [&](const char* caption) {
        for (int32_t i = 0; i < int32_t(listed_rows.items().size()); ++i)
            if (listed_rows.items()[size_t(i)].text == substring(caption))
                return listed_rows.row_of_item(i);
        return -1;
    };
    for (const char* caption : {"Set Syntax: C", "Snippet: Everywhere", "Plain"})
        EXPECT_GE(row_of(caption), 0) << caption;
    EXPECT_LT(row_of("Snippet: C only"), 0);
    ASSERT_GE(row_of("Snippet: Everywhere"), 0);
    // The row is built as the list would build it, which takes the annotation all the way from the
    // snippet to the screen text.
    SP<control> row = listed_rows.create_row(row_of("Snippet: Everywhere"));
    auto* grid = dynamic_cast<command_name_grid_control*>(row.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->right_text(), "for,tab");
    palette->hide();
    // The manager is local to this test, so the environment must not keep pointing at it; the
    // palette was closed first.
    environment.snippets = nullptr;
}

TEST_F(CommandPalette, HasCommandAndTheCompletedStepsColour) {
    // Exactly the command strings the palette would list where the focus is.
    std::string ask_x;
    // The command string is taken from the loader, so the test does not depend on how the
    // arguments are spaced in the JSON.
    for (const command_list_entry& e : commands.entries())
        if (e.caption == substring("Ask"))
            ask_x = e.command.to_string();
    ASSERT_FALSE(ask_x.empty());
    struct has_case {
        std::string command;
        bool has;
    };
    // The bare "ask" fails because every such entry has arguments, and "plain " because of its
    // trailing space. The syntax command fails although a palette could show it, since computed
    // entries are not part of this lookup.
    const std::vector<has_case> cases = {
        {"plain", true},     {ask_x, true},
        {"ask", false},      {"hidden", false},
        {"disabled", false}, {"nobody_registers_this", false},
        {"plain ", false},   {palette_syntax_command(substring("Packages/C/C.tmLanguage")), false},
        {"", false},
    };
    for (const has_case& c : cases)
        EXPECT_EQ(command_palette_has_command(*probe, &commands, nullptr, substring(c.command)),
                  c.has)
            << c.command;

    // A completed step's block: a tag between the field's background and its text colour, then
    // the field's base phantom CSS.
    SP<multi_step_input_control> c = input();
    type(*c, "ask");
    ASSERT_TRUE(c->preview_event(palette_key(px_key_enter)));
    ASSERT_EQ(c->rows().size(), 1u);
    TextBufferView& view = *c->field()->view();
    // The finished step is shown as a single phantom in the field's buffer.
    EXPECT_EQ(view.buffer->storage().phantoms().size(), 1u);
    struct colour_case {
        view_color background, foreground;
        const char* hex;
    };
    // The background counts 0.85 and the text colour 0.15. Red on blue text gives d8 for red and
    // 26 for blue. The last row shows that the alpha digits are written only when the colour is
    // not opaque.
    const std::vector<colour_case> colours = {
        // Each byte truncated: 0.85 x 255 = 216.75, 0.15 x 255 = 38.25.
        {{1, 1, 1, 1}, {0, 0, 0, 1}, "#d8d8d8"},
        {{0, 0, 0, 1}, {1, 1, 1, 1}, "#262626"},
        {{1, 0, 0, 1}, {0, 0, 1, 1}, "#d80026"},
        {{1, 1, 1, 0}, {0, 0, 0, 0}, "#d8d8d800"},
    };
    // Built from the field's own font settings, so the expected text follows them and only the
    // body rule is spelled out.
    const std::string base = text_control_html_css(
        view.view_settings->get("font_face"), view.view_settings->get("font_size"), substring());
    EXPECT_NE(base.find("font-family: \"system\""), std::string::npos) << base;
    for (const colour_case& k : colours) {
        SCOPED_TRACE(k.hex);
        // The colours are set directly on the view, so the mixing is tested without a colour
        // scheme.
        view.draw.colors.background = k.background;
        view.draw.colors.foreground = k.foreground;
        html_control_style_info style = multi_step_block_style(view);
        EXPECT_EQ(style.css, std::string("body { border-radius: 4px; padding: 0px 4px; "
                                         "background-color: ") +
                                 k.hex + " }" + base);
    }
    // The array mixes a second option and a number with "no_italic"; the expected flags are those
    // of "no_italic" alone.
    view.view_settings->set("font_options", palette_json(R"(["bold", "no_italic", 7])"));
    EXPECT_EQ(multi_step_block_style(view).font_flags,
              font_options_size_flag(substring("no_italic")));
}
