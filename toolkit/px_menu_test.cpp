/*
 * Tests the menu code without a GUI toolkit. A plain_menu is filled through the builder interface
 * and then refreshed through the native-menu interface, so a test can read the resulting items
 * directly. A scripted_delegate supplies item states and records what it was asked and what was
 * chosen, and a log_capture collects the warnings. Most menu tests follow one path: build a model
 * into a menu and a table, refresh with that same table, then compare the labels shown. Captions,
 * choices and the Alt key are tested by direct calls.
 */
#include "px_menu.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "log.h"
#include "px_event.h"

namespace {

// Collects log texts for as long as it lives. It registers its own address, so the destructor has
// to unregister it before the object goes away.
class log_capture : public log_listener {
public:
    log_capture() { add_log_listener(this); }
    ~log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// A native menu as plain data: what a refresh leaves is what the user would see.
struct plain_item {
    // Submenu items keep -1, as add_submenu receives no id; no table index is negative, so it
    // cannot be mistaken for a leaf's.
    int32_t id = -1;
    bool separator = false;
    std::string label;
    std::string keys;
    bool enabled = true;
    bool checked = false;
    bool checkbox = false;
    std::unique_ptr<struct plain_menu> submenu;
};

// Plays both roles, builder and native menu, over one item list. Positions are indexes into
// `items` and are not range-checked, so callers must stay below count().
struct plain_menu final : px_native_menu, px_native_menu_builder {
    std::vector<plain_item> items;
    // Items removed without `destroy`, by id, waiting for insert. Destroyed ones do not get here,
    // which lets a test tell the two apart.
    std::map<int32_t, plain_item> removed;

    const void* handle() const override { return this; }
    int32_t count() const override { return int32_t(items.size()); }
    bool has_submenu(int32_t p) const override { return items[size_t(p)].submenu != nullptr; }
    // The caller owns what is returned, but the submenu belongs to its item. So a small view is
    // handed out that forwards each call and can be dropped without touching the menu.
    std::unique_ptr<px_native_menu> submenu(int32_t p) override {
        struct view final : px_native_menu {
            plain_menu* m;
            explicit view(plain_menu* menu) : m(menu) {}
            // Gives the address of the menu, not of the view. Views are made anew for each call,
            // and a hidden-item record must be found again under the same key.
            const void* handle() const override { return m; }
            int32_t count() const override { return m->count(); }
            bool has_submenu(int32_t p) const override { return m->has_submenu(p); }
            std::unique_ptr<px_native_menu> submenu(int32_t p) override { return m->submenu(p); }
            int32_t id(int32_t p) const override { return m->id(p); }
            void remove(int32_t p, bool d) override { m->remove(p, d); }
            void set_separator(int32_t p) override { m->set_separator(p); }
            void set_item(int32_t p, const std::string& l, const std::string& k, bool e,
                          bool c) override {
                m->set_item(p, l, k, e, c);
            }
            void insert(int32_t p, int32_t id, const char* l) override { m->insert(p, id, l); }
        };
        return std::make_unique<view>(items[size_t(p)].submenu.get());
    }
    int32_t id(int32_t p) const override { return items[size_t(p)].id; }
    void remove(int32_t p, bool destroy) override {
        // Moved out before the erase, so the item keeps its flags and any submenu until insert
        // brings it back.
        if (!destroy)
            removed[items[size_t(p)].id] = std::move(items[size_t(p)]);
        items.erase(items.begin() + p);
    }
    void set_separator(int32_t p) override { items[size_t(p)].separator = true; }
    void set_item(int32_t p, const std::string& label, const std::string& keys, bool enabled,
                  bool checked) override {
        plain_item& item = items[size_t(p)];
        // A refresh may turn an earlier separator into an ordinary item, and shown() goes by this
        // flag rather than by the label.
        item.separator = false;
        item.label = label;
        item.keys = keys;
        item.enabled = enabled;
        item.checked = checked;
    }
    void insert(int32_t p, int32_t id, const char* label) override {
        // at() throws for an id that was not removed earlier or was destroyed, so a wrong restore
        // fails the test. Only the label is replaced; a restored separator is still flagged as
        // one.
        plain_item item = std::move(removed.at(id));
        removed.erase(id);
        item.label = label;
        items.insert(items.begin() + p, std::move(item));
    }

    void add_separator(int32_t id) override {
        plain_item item;
        item.id = id;
        item.separator = true;
        item.label = "-";
        items.push_back(std::move(item));
    }
    void add_item(int32_t id, const std::string& label, bool checkbox) override {
        plain_item item;
        item.id = id;
        item.label = label;
        item.checkbox = checkbox;
        items.push_back(std::move(item));
    }
    std::unique_ptr<px_native_menu_builder> add_submenu(const std::string& label) override {
        plain_item item;
        item.label = label;
        item.submenu = std::make_unique<plain_menu>();
        // Taken before the item is moved into the vector. Moving a unique_ptr leaves the menu it
        // owns in place, so the pointer stays valid even when `items` grows and its elements move.
        plain_menu* sub = item.submenu.get();
        items.push_back(std::move(item));
        // The submenu stays owned by its item; the builder handed back only forwards to it.
        struct forward final : px_native_menu_builder {
            plain_menu* m;
            explicit forward(plain_menu* menu) : m(menu) {}
            void add_separator(int32_t id) override { m->add_separator(id); }
            void add_item(int32_t id, const std::string& l, bool c) override {
                m->add_item(id, l, c);
            }
            std::unique_ptr<px_native_menu_builder> add_submenu(const std::string& l) override {
                return m->add_submenu(l);
            }
        };
        return std::make_unique<forward>(sub);
    }

    // The labels shown, separators as "-".
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const plain_item& item : items)
            out.push_back(item.separator ? "-" : item.label);
        return out;
    }
};

// Answers item_state from `states`, keyed by command. Commands without an entry keep the preset
// state.
struct scripted_delegate final : px_menu_delegate {
    std::map<std::string, px_menu_item_state> states;
    std::vector<std::string> chosen;
    std::vector<std::string> asked;
    void on_item_chosen(const char* command, px_window*) override { chosen.push_back(command); }
    void item_state(const char* command, px_window*, px_menu_item_state& state) override {
        // Recorded before the lookup, so commands without a scripted state are listed too.
        asked.push_back(command);
        auto found = states.find(command);
        if (found != states.end()) {
            // The scripted state overwrites the whole struct, caption included. An empty scripted
            // caption means "unchanged", so a test can set just `visible` or `enabled` and still
            // see the model's text.
            std::string preset = state.caption;
            state = found->second;
            if (state.caption.empty())
                state.caption = preset;
        }
    }
};

menu_item leaf(const char* caption, const char* command, const char* mnemonic = nullptr) {
    menu_item item;
    item.caption = caption;
    item.command = command;
    item.mnemonic = mnemonic;
    return item;
}

} // namespace

TEST(PxMenuCaption, MarkerPlacementAndDoubling) {
    struct row {
        const char* caption;
        const char* mnemonic;
        char marker;
        const char* expected;
    };
    // In the first row '&' is the marker, so the one in the caption is doubled and another goes
    // before the "C": "Save && &Close". In the second '_' is the marker and the '&' stays as it
    // is. The lone byte A9 is not valid UTF-8, so as a mnemonic it becomes U+FFFD, which that
    // caption does not contain. U+FFFD itself is the three bytes EF BF BD in the expected texts,
    // and the cut-off sequence E2 82 yields just one of them.
    const row rows[] = {
        {"Save & Close", "C", '&', "Save && &Close"},
        {"Save & Close", "C", '_', "Save & _Close"},
        {"new_file", "f", '_', "new___file"},
        {"new_file", "n", '&', "&new_file"},
        {"File", "F", '_', "_File"},
        {"File", nullptr, '_', "File"},
        // An empty mnemonic is none: no marker at the start.
        {"File", "", '_', "File"},
        // Byte comparison, so case matters.
        {"Edit", "E", '_', "_Edit"},
        {"Übersicht", "Ü", '_', "_Übersicht"},
        // A mnemonic that is the tail of a character is not found inside it.
        {"\xC3\xA9t\xC3\xA9", "\xA9", '_', "\xC3\xA9t\xC3\xA9"},
        // Invalid bytes become U+FFFD; the label is valid UTF-8.
        {"Bad\xFFname", "n", '_', "Bad\xEF\xBF\xBD_name"},
        {"a\xE2\x82", nullptr, '&', "a\xEF\xBF\xBD"},
        // The first occurrence wins; later ones stay plain.
        {"Cancel Copy", "C", '_', "_Cancel Copy"},
        {"Find in Files", "i", '_', "F_ind in Files"},
        {"", "x", '_', ""},
        // The marker itself cannot be an access key.
        {"a_b", "_", '_', "a__b"},
        {"Save &", "&", '&', "Save &&"},
    };
    log_capture log;
    for (const row& r : rows)
        EXPECT_EQ(px_menu_caption(r.caption, r.mnemonic, r.marker), r.expected) << r.caption;
}

TEST(PxMenuCaption, MissingMnemonicIsLoggedOnlyForACaption) {
    log_capture log;
    EXPECT_EQ(px_menu_caption("Open", "x"), "Open");
    EXPECT_EQ(px_menu_caption("", "x"), "");
    EXPECT_EQ(px_menu_caption("Open", ""), "Open");
    // One line for three calls: the empty caption and the empty mnemonic both stay silent.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"warning: mnemonic x not found in menu caption Open"}));
}

TEST(PxMenu, BuildGivesDepthFirstIdsToEveryLeaf) {
    menu_item root;
    menu_item file = leaf("File", "", "F");
    file.children = {leaf("New", "new_file", "N"), leaf("-", ""),
                     leaf("Open_Recent", "open_recent")};
    menu_item recent = leaf("Recent", "");
    recent.children = {leaf("One", "one")};
    file.children.push_back(std::move(recent));
    root.children = {std::move(file), leaf("Help", "help")};
    root.children[1].checkbox = true;

    plain_menu bar;
    px_menu_table table(1); // as a context menu: entry 0 is reserved
    px_build_native_menu(bar, root, table);
    // The reserved entry plus five leaves: New 1, the separator 2, Open_Recent 3, One 4 and Help
    // 5. File and Recent have children, so they take no id, and Help is numbered after everything
    // inside File.
    ASSERT_EQ(table.size(), 6u);
    EXPECT_STREQ(table[1].command, "new_file");
    EXPECT_STREQ(table[2].caption, "-");
    EXPECT_STREQ(table[4].command, "one");
    EXPECT_STREQ(table[5].command, "help");
    ASSERT_EQ(bar.items.size(), 2u);
    EXPECT_EQ(bar.items[0].label, "_File");
    EXPECT_TRUE(bar.items[1].checkbox);
    EXPECT_EQ(bar.items[1].id, 5);
    const plain_menu& sub = *bar.items[0].submenu;
    EXPECT_EQ(sub.shown(), (std::vector<std::string>{"_New", "-", "Open__Recent", "Recent"}));
    EXPECT_EQ(sub.items[2].id, 3);
    EXPECT_EQ(sub.items[3].submenu->items[0].id, 4);
}

TEST(PxMenu, SeparatorsCollapseAndHiddenItemsComeBackWithTheirText) {
    // Visible: separator, item, separator, separator, item, separator; plus an invisible one.
    menu_item root;
    root.children = {leaf("-", ""), leaf("Cut", "cut", "t"),  leaf("-", ""),
                     leaf("-", ""), leaf("Secret", "secret"), leaf("Paste", "paste", "P"),
                     leaf("-", "")};
    plain_menu menu;
    px_menu_table table;
    px_build_native_menu(menu, root, table);

    scripted_delegate d;
    // operator[] creates the entry with default values and an empty caption, so the item would
    // still be called "Secret".
    d.states["secret"].visible = false;
    d.states["paste"].enabled = false;
    d.states["paste"].checked = true;
    d.states["cut"].keys = {{'k', px_mod_ctrl, 0}, {'b', px_mod_ctrl, 0}};
    // The caption comes from the delegate but the mnemonic "t" from the table: the '_' is doubled
    // and a marker put before the "t", giving "Cu___t".
    d.states["cut"].caption = "Cu_t";
    px_hidden_items hidden;
    // Removes, as (position, id): (0, 0) the leading separator, (2, 3) the second of two in a row,
    // (2, 4) the invisible Secret, and (3, 6) the separator left at the end. Ids 1, 2 and 5
    // remain.
    px_update_native_menu(&d, nullptr, menu, table, &hidden, false, false);
    EXPECT_EQ(menu.shown(), (std::vector<std::string>{"Cu___t", "-", "_Paste"}));
    EXPECT_EQ(menu.items[0].keys, "Ctrl+K, Ctrl+B");
    EXPECT_FALSE(menu.items[2].enabled);
    EXPECT_TRUE(menu.items[2].checked);
    EXPECT_TRUE(menu.items[0].enabled);
    // One key for the one menu; the four removals are listed under it.
    ASSERT_EQ(hidden.size(), 1u);

    // Closing puts every removed item back, in its place; the next opening gives real texts.
    px_restore_hidden_items(menu, hidden);
    EXPECT_TRUE(hidden.empty());
    ASSERT_EQ(menu.items.size(), 7u);
    // Index 4 is Secret again, in its model position, with the placeholder until the next refresh
    // sets its label.
    EXPECT_EQ(menu.items[4].label, "Restored from abyss");
    // With no scripted state the item keeps the preset `visible`, so the next refresh shows it.
    d.states.erase("secret");
    px_update_native_menu(&d, nullptr, menu, table, &hidden, false, false);
    EXPECT_EQ(menu.shown(), (std::vector<std::string>{"Cu___t", "-", "Secret", "_Paste"}));
}

TEST(PxMenu, WithoutDelegateItemsKeepPresetState) {
    menu_item root;
    root.children = {leaf("A", "a"), leaf("-", ""), leaf("B", "")};
    plain_menu menu;
    px_menu_table table;
    px_build_native_menu(menu, root, table);
    // With neither a delegate nor a hidden table the refresh still works from the table's
    // captions. "B" has an empty command, so a delegate would not be asked about it either.
    px_update_native_menu(nullptr, nullptr, menu, table, nullptr, false, true);
    EXPECT_EQ(menu.shown(), (std::vector<std::string>{"A", "-", "B"}));
    EXPECT_TRUE(menu.items[0].enabled);
    EXPECT_FALSE(menu.items[0].checked);
}

TEST(PxMenu, ContextRefreshRecursesAndDestroysHidden) {
    menu_item root;
    menu_item more = leaf("More", "");
    more.children = {leaf("-", ""), leaf("Gone", "gone"), leaf("Kept", "kept")};
    root.children = {leaf("First", "first"), std::move(more)};
    plain_menu menu;
    px_menu_table table(1);
    px_build_native_menu(menu, root, table);
    scripted_delegate d;
    d.states["gone"].visible = false;
    // The separator heads the submenu and goes at once; "Gone" is removed as invisible. Both are
    // destroyed, so nothing is left in `removed`.
    px_update_native_menu(&d, nullptr, menu, table, nullptr, true, true);
    EXPECT_EQ(menu.items[1].submenu->shown(), (std::vector<std::string>{"Kept"}));
    EXPECT_TRUE(menu.items[1].submenu->removed.empty());
    // Neither the submenu item More nor the separator appears: the first is not looked up in the
    // table, and the second has an empty command.
    EXPECT_EQ(d.asked, (std::vector<std::string>{"first", "gone", "kept"}));
}

TEST(PxMenu, ChoiceReachesTheDelegateByIdAndUnknownIdsAreLogged) {
    px_menu_table table(1);
    table.push_back({"First", "first", nullptr});
    table.push_back({"Second", "second {\"a\": 1}", nullptr});
    scripted_delegate d;
    log_capture log;
    px_menu_item_chosen(&d, nullptr, table, 1, 1);
    px_menu_item_chosen(&d, nullptr, table, 0, 1); // dismissed
    px_menu_item_chosen(&d, nullptr, table, 2, 1);
    // The table has three entries, so 7 is past its end and is logged instead of reaching the
    // delegate.
    px_menu_item_chosen(&d, nullptr, table, 7, 1);
    // The id is valid but there is no delegate, so the choice is dropped without a log line.
    px_menu_item_chosen(nullptr, nullptr, table, 1, 1);
    EXPECT_EQ(d.chosen, (std::vector<std::string>{"first", "second {\"a\": 1}"}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Unknown command_id 7"}));
}

TEST(PxMenu, HiddenUntilAlt) {
    const std::vector<std::string> mnemonics{"f", "e"};
    // One key event and whether the menu bar should appear because of it. Alt going down carries
    // px_mod_alt itself; Alt going up no longer does.
    struct step {
        bool alt_key;
        int32_t key;
        int32_t modifiers;
        bool down;
        bool shows;
    };
    struct row {
        const char* name;
        std::vector<step> steps;
        bool menu_shown;
    };
    const int32_t alt = px_mod_alt;
    // Alt alone shows the bar on release, whereas Alt with a mnemonic shows it when the letter
    // goes down. In "Alt+X" the letter is no mnemonic but still cancels the lone Alt, so the
    // release shows nothing. With Ctrl held, Alt going down does not count as alone and "f" is
    // refused. The "already shown" row expects false, because there is nothing left to show.
    const row rows[] = {
        {"Alt alone", {{true, 0, alt, true, false}, {true, 0, 0, false, true}}, false},
        {"Alt+F", {{true, 0, alt, true, false}, {false, 'f', alt, true, true}}, false},
        {"Alt+Shift+F",
         {{true, 0, alt, true, false}, {false, 'F', alt | px_mod_shift, true, true}},
         false},
        {"Ctrl+Alt+F",
         {{true, 0, alt | px_mod_ctrl, true, false},
          {false, 'f', alt | px_mod_ctrl, true, false},
          {true, 0, px_mod_ctrl, false, false}},
         false},
        {"Alt+X",
         {{true, 0, alt, true, false}, {false, 'x', alt, true, false}, {true, 0, 0, false, false}},
         false},
        {"already shown", {{true, 0, alt, true, false}, {true, 0, 0, false, false}}, true},
        {"F alone", {{false, 'f', 0, true, false}}, false},
    };
    for (const row& r : rows) {
        // Fresh for each row but shared by its steps, since the Alt release depends on what the
        // earlier events left in it.
        px_alt_menu_state state;
        for (const step& s : r.steps)
            EXPECT_EQ(px_alt_menu_key(state, r.menu_shown, s.alt_key, s.key, s.modifiers, s.down,
                                      mnemonics),
                      s.shows)
                << r.name;
    }
}
