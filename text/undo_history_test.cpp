/*
 * Exercises the text buffer's undo history together with CompactText and UndoRegionList, the
 * compact stores it keeps changed text and selections in. The CompactText tests check which form a
 * text is stored in and that it reads back unchanged. The history tests build a buffer and a
 * selection, drive them through begin_edit, a change and end_edit, and then read the undo, redo
 * and parked stacks directly. Where timing decides whether steps glue, a fake clock is created
 * before the buffer and advanced by hand. The last test round-trips selections, reusing one
 * destination set so that leftovers would show.
 */
#include "undo_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "command.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "ustring.h"
#include "value.h"

namespace {

using buffer_test::fake_clock;
using buffer_test::hard_undo;
using buffer_test::make_buffer;

// Builds the same kind of string that characters_of() takes apart: a command name plus an object
// whose "characters" member holds the typed text. Formatting goes through the value type rather
// than string concatenation, so quotes, backslashes and tabs arrive properly escaped.
std::string typing_command(const std::string& name, const std::string& characters) {
    value args = value::construct_empty(value_kind::object);
    value_object_set_string(args.as_object(), "characters", characters);
    char_buffer buffer;
    return format_command_string(name, args, buffer).to_string();
}

// What the text control does for a typed character: one step named after the command, inserting
// at the caret, allowing the next step to glue.
void type(TextBuffer& buffer, TextBufferSelection& view, const std::string& characters,
          const std::string& name = "insert") {
    // The command string is handed over when the step opens, and gluing later compares and merges
    // these strings. The caret is read from selection[0].b at the moment of the insert, so
    // consecutive calls append after one another without moving the view by hand.
    buffer.begin_edit(typing_command(name, characters));
    buffer.insert(view.selection[0].b, string_to_ustring(characters), false);
    buffer.end_edit(true, false);
}

// Stands in for a non-typing command. It inserts an "x" because a step that changes nothing would
// leave no entry, and the tests need one to look at. The command name does not affect the text.
void run_command(TextBuffer& buffer, TextBufferSelection& view, const std::string& command) {
    buffer.begin_edit(command);
    buffer.insert(view.selection[0].b, U"x", false);
    buffer.end_edit(true, false);
}

// Records a step that changes the selection but no text. The assignment has to sit between
// begin_edit and end_edit so that the old and the new caret fall on either side of it. Two such
// moves carry the same command string, so within the glue time they would count as a repeat.
void move_caret(TextBuffer& buffer, TextBufferSelection& view, int64_t to) {
    buffer.begin_edit("move_to");
    view.selection = RegionSet(SelectionRegion(to, to));
    buffer.end_edit(true, false);
}

// Failures come back as marker strings instead of an empty string, so a broken command shows up in
// the failed comparison and cannot pass for an entry with no typed characters.
std::string characters_of(const std::string& command) {
    substring name;
    value args;
    if (!parse_command_string(command, name, args))
        return "<unparsable>";
    std::string characters;
    if (!args.get_string_copy("characters", characters))
        return "<no characters>";
    return characters;
}

// --- CompactText
// -----------------------------------------------------------------------------------

TEST(CompactText, StoredFormsBySize) {
    // The table sits on both sides of each form boundary: 12 characters are still inline and 13 go
    // to the heap, 63 are stored raw and 64 are compressed. The uncompressed length field is 0 for
    // inline text, 0xFFFFFFFF for raw heap text and the real length for compressed text.
    struct form_case {
        size_t length;
        bool is_inline;
        bool compressed;
        uint32_t uncompressed_field;
    };
    const form_case cases[] = {
        {0, true, false, 0},
        {5, true, false, 0},
        {12, true, false, 0},
        {13, false, false, 0xFFFFFFFF},
        {20, false, false, 0xFFFFFFFF},
        {63, false, false, 0xFFFFFFFF},
        {64, false, true, 64},
        {100, false, true, 100},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.length);
        // The letters are ASCII, so one character is one UTF-8 byte and the lengths in the table
        // can be read as byte counts.
        ustring text;
        for (size_t i = 0; i < c.length; ++i)
            text.push_back(U'a' + static_cast<char32_t>(i % 26));
        CompactText stored(text);
        EXPECT_EQ(stored.is_inline(), c.is_inline);
        EXPECT_EQ(stored.compressed(), c.compressed);
        // The top bit of the length field marks compression, so it has to agree with compressed()
        // for every form, inline included.
        EXPECT_EQ((stored.length_field() & 0x80000000u) != 0, c.compressed);
        EXPECT_FALSE(stored.utf32());
        EXPECT_EQ(stored.uncompressed_length_field(), c.uncompressed_field);
        if (c.is_inline) {
            EXPECT_EQ(stored.heap_bytes(), 0u);
        }
        EXPECT_EQ(stored.to_ustring(), text);
    }
}

TEST(CompactText, TextUtf8CannotCarryIsKeptWhole) {
    // Regression: the text went through UTF-8, whose converter empties the whole text for one
    // surrogate or out-of-range value, and undo then restored nothing.
    const ustring cases[] = {
        ustring(1, char32_t(0xD800)),
        U"ab" + ustring(1, char32_t(0x110000)),
        ustring(U"x", 1) + ustring(1, char32_t(0xFFFFFFFF)) + ustring(20, U'y'),
        ustring(200, U'z') + ustring(1, char32_t(0xDFFF)) + ustring(200, U'\u00e9'),
    };
    // One unit that UTF-8 cannot carry switches the entire text to 32-bit units. The cases put
    // that unit alone, last, near the front and in the middle, at lengths of 1, 3, 22 and 401, so
    // short and long texts both take the switch.
    for (const ustring& text : cases) {
        SCOPED_TRACE(text.size());
        CompactText stored(text);
        EXPECT_TRUE(stored.utf32());
        EXPECT_EQ(stored.to_ustring(), text);
    }
}

TEST(CompactText, RoundTripsRandomTextOfEverySize) {
    // The seed is fixed and the standard specifies the output of mt19937, so a failing length
    // fails again on the next run.
    std::mt19937 rng(17);
    // Covers UTF-8 sequences of one to four bytes, plus NUL, U+FFFF and the highest code point
    // U+10FFFF. No surrogate is in the list, which is why utf32() has to stay false below.
    const char32_t alphabet[] = {U'a',      U' ',      U'\n',         U'\t',     U'\0',
                                 U'\u00e9', U'\u20ac', U'\U0001F600', U'\uFFFF', U'\U0010FFFF'};
    for (size_t length = 0; length < 300; ++length) {
        ustring text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(alphabet[rng() % std::size(alphabet)]);
        CompactText stored(text);
        ASSERT_EQ(stored.to_ustring(), text) << length;
        ASSERT_FALSE(stored.utf32());
        CompactText moved(std::move(stored));
        ASSERT_EQ(moved.to_ustring(), text) << length;
        // A moved-from CompactText has to be empty, not merely valid: otherwise two objects could
        // claim the same heap block. The loop runs this for inline, raw and compressed text, since
        // the length passes through all three ranges.
        ASSERT_TRUE(stored.empty());
    }
    // Long enough that multi-byte sequences straddle the pieces it is inflated in.
    ustring big;
    for (size_t i = 0; i < 200000; ++i)
        big.push_back(alphabet[rng() % std::size(alphabet)]);
    CompactText stored(big);
    EXPECT_TRUE(stored.compressed());
    EXPECT_EQ(stored.to_ustring(), big);
}

TEST(CompactText, LargeFormKeepsSizesBeyondTheFields) {
    // Lowers the limit so that a few hundred characters are enough to reach the large form. The
    // setting is static and outlives this test, so it has to be put back at the end.
    CompactText::set_small_form_limit_for_testing(100);
    // The 100-character text lies exactly on the limit and is expected to be large already. The
    // third case adds a surrogate, combining the large form with 32-bit units.
    const ustring cases[] = {ustring(5000, U'q'), ustring(100, U'x'),
                             ustring(300, U'a') + ustring(1, char32_t(0xD800))};
    for (const ustring& text : cases) {
        SCOPED_TRACE(text.size());
        CompactText stored(text);
        EXPECT_NE(stored.length_field() & CompactText::large_bit, 0u);
        EXPECT_TRUE(stored.compressed());
        EXPECT_EQ(stored.to_ustring(), text);
        // The move is checked separately here because the large form must carry its sizes along,
        // and the fields alone do not hold them.
        CompactText moved = std::move(stored);
        EXPECT_EQ(moved.to_ustring(), text);
    }
    // Zero ends the override, and the next line proves it: the same 5000 characters that were
    // large above no longer set the large bit. The loop uses EXPECT rather than ASSERT, so a
    // failed check there does not skip this reset.
    CompactText::set_small_form_limit_for_testing(0);
    EXPECT_EQ(CompactText(ustring(5000, U'q')).length_field() & CompactText::large_bit, 0u);
}

TEST(CompactText, PiecesAreConcatenated) {
    ustring whole;
    std::vector<ustring> pieces;
    // Piece lengths run from 0 to 299 and start over, so empty pieces are visited too. The total
    // is 16 * 44850 + 19900 = 737500 characters, made of runs of a single letter.
    for (int i = 0; i < 5000; ++i) {
        pieces.push_back(
            ustring(static_cast<size_t>(i % 300), U'a' + static_cast<char32_t>(i % 7)));
        whole += pieces.back();
    }
    CompactText stored;
    // The visitor receives views into the vector's strings, which stay alive and unchanged for the
    // whole call.
    stored.assign_pieces([&](const std::function<void(usubstring)>& visit) {
        for (const ustring& piece : pieces)
            visit(piece);
    });
    EXPECT_TRUE(stored.compressed());
    // The runs compress well, so under 73750 bytes is a loose bound. It would fail if the pieces
    // were stored raw.
    EXPECT_LT(stored.heap_bytes(), whole.size() / 10);
    EXPECT_EQ(stored.to_ustring(), whole);
}

// A short text given whole is stored in the same form as the same text given in pieces (the
// general path): inline, raw on the heap, UTF-8 or 32-bit units, at every length around the
// form boundaries.
TEST(CompactText, ShortTextGivenWholeTakesTheFormOfItsPieces) {
    std::mt19937 rng(53);
    // The order matters: the first five entries can be carried by UTF-8 and the last two cannot.
    // Drawing an index below 5 therefore keeps a round to valid text.
    const char32_t alphabet[] = {
        U'a', U'\n', U'\u00e9', U'\u20ac', U'\U0001F600', char32_t(0xD800), char32_t(0x110000)};
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 23, across the step from 12 to 13 where ASCII leaves the inline
        // form. With four-byte characters 23 of them take 92 bytes, so wider text reaches the
        // larger sizes as well.
        const size_t length = static_cast<size_t>(rng() % 24);
        // Half the rounds keep to what UTF-8 carries.
        const size_t letters = round % 2 == 0 ? 5 : std::size(alphabet);
        ustring text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(alphabet[rng() % letters]);
        SCOPED_TRACE("length " + std::to_string(length) + ", round " + std::to_string(round));
        const CompactText whole(text);
        CompactText pieces;
        // Hands the text over two characters at a time, with min() cutting the last view short:
        // five characters arrive as 2, 2 and 1. An empty text produces no visit at all and must
        // still match the one built whole.
        pieces.assign_pieces([&text](const std::function<void(usubstring)>& visit) {
            for (size_t i = 0; i < text.size(); i += 2)
                visit(usubstring(text.data() + i, text.data() + std::min(i + 2, text.size())));
        });
        // Equal text is not enough here. Matching length fields and heap size show that both
        // routes chose the same form, not just forms that read back alike.
        ASSERT_EQ(whole.length_field(), pieces.length_field());
        ASSERT_EQ(whole.uncompressed_length_field(), pieces.uncompressed_length_field());
        ASSERT_EQ(whole.heap_bytes(), pieces.heap_bytes());
        ASSERT_EQ(whole.to_ustring(), text);
        ASSERT_EQ(pieces.to_ustring(), text);
    }
}

// --- Gluing
// ----------------------------------------------------------------------------------------

TEST(UndoGluing, TableOnFakeClock) {
    // delay_ms is the time since the previous key, not since the start of the case, and it is
    // applied before the key is sent.
    struct keystroke {
        uint32_t delay_ms;
        std::string command; // "insert:<chars>", "overwrite:<chars>", or a plain command string
    };
    struct glue_case {
        const char* name;
        std::vector<keystroke> keys;
        // Expected entries, oldest first: the characters of typing entries or the command string,
        // and the repeat count.
        std::vector<std::pair<std::string, int32_t>> entries;
    };
    // Blanks and line feeds start an entry after a word, but later letters glue onto them: "a",
    // "b", " ", "c", "d" give "ab" and " cd". The time limit runs from the entry's first step, so
    // delays of 0, 1500 and 600 put the third key at 2100 ms and split it off, though it follows
    // the second closely.
    const glue_case cases[] = {
        {"typing within 2000 ms glues",
         {{0, "insert:a"}, {100, "insert:b"}, {1800, "insert:c"}},
         {{"abc", 1}}},
        {"a blank after a word starts a new entry",
         {{0, "insert:a"}, {10, "insert:b"}, {10, "insert: "}, {10, "insert:c"}, {10, "insert:d"}},
         {{"ab", 1}, {" cd", 1}}},
        {"blanks after a blank glue",
         {{0, "insert:a"}, {10, "insert: "}, {10, "insert: "}},
         {{"a", 1}, {"  ", 1}}},
        {"a line feed after text starts a new entry",
         {{0, "insert:a"}, {10, "insert:\n"}, {10, "insert:\n"}, {10, "insert:b"}},
         {{"a", 1}, {"\n\nb", 1}}},
        {"2000 ms from the entry's first step, not the last",
         {{0, "insert:a"}, {1500, "insert:b"}, {600, "insert:c"}},
         {{"ab", 1}, {"c", 1}}},
        {"exactly 2000 ms still glues", {{0, "insert:a"}, {2000, "insert:b"}}, {{"ab", 1}}},
        {"2001 ms starts a new entry", {{0, "insert:a"}, {2001, "insert:b"}}, {{"a", 1}, {"b", 1}}},
        {"identical commands repeat",
         {{0, "indent"}, {50, "indent"}, {50, "indent"}},
         {{"indent", 3}}},
        {"different commands do not glue",
         {{0, "indent"}, {50, "unindent"}},
         {{"indent", 1}, {"unindent", 1}}},
        {"insert and overwrite do not glue",
         {{0, "insert:a"}, {50, "overwrite:b"}},
         {{"a", 1}, {"b", 1}}},
        {"overwrite glues with overwrite", {{0, "overwrite:a"}, {50, "overwrite:b"}}, {{"ab", 1}}},
        {"typing does not glue onto another command",
         {{0, "indent"}, {50, "insert:a"}},
         {{"indent", 1}, {"a", 1}}},
        {"a repeat needs the time limit too",
         {{0, "indent"}, {2001, "indent"}},
         {{"indent", 1}, {"indent", 1}}},
        {"quotes, backslashes and tabs survive gluing",
         {{0, "insert:\""}, {10, "insert:\\"}, {10, "insert:\t"}, {10, "insert:\""}},
         {{"\"\\\t\"", 1}}},
    };
    for (const glue_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clock, buffer and view are new for each case, so neither elapsed time nor an armed glue
        // state leaks from one row into the next.
        fake_clock clock;
        SP<TextBuffer> buffer = make_buffer();
        SP<TextBufferSelection> view = buffer->add_selection_state();
        for (const keystroke& key : c.keys) {
            clock.advance(key.delay_ms);
            // The first colon separates the command name from the typed characters. A string
            // without one is run as a plain command under its full text.
            size_t colon = key.command.find(':');
            if (colon != std::string::npos)
                type(*buffer, *view, key.command.substr(colon + 1), key.command.substr(0, colon));
            else
                run_command(*buffer, *view, key.command);
            ASSERT_TRUE(buffer->check_invariant());
        }
        const UndoStack& stack = buffer->undo_history().undo_stack;
        ASSERT_EQ(stack.size(), c.entries.size());
        for (size_t i = 0; i < stack.size(); ++i) {
            std::string command = stack[i].command_text().to_string();
            // Typing commands carry arguments, so the name is followed by a space. Their entries
            // merge characters and keep a repeat of 1, while identical plain commands keep their
            // string and count up the repeat instead.
            bool typing = command.starts_with("insert ") || command.starts_with("overwrite ");
            EXPECT_EQ(typing ? characters_of(command) : command, c.entries[i].first) << i;
            EXPECT_EQ(stack[i].repeat, c.entries[i].second) << i;
        }
    }
}

TEST(UndoGluing, ThreeSecondsOfTypingMakeTwoEntries) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    // Typing comes before the advance, so keystroke i lands at i * 100 ms and the last of the 31
    // at 3000 ms. Twenty-one fall within 2000 ms of the first, and the other ten form an entry
    // that starts at 2100 ms.
    for (int i = 0; i <= 30; ++i) {
        type(*buffer, *view, "a");
        clock.advance(100);
    }
    ASSERT_EQ(buffer->undo_history().undo_stack.size(), 2u);
    // Keystrokes at 0, 100, ..., 2000 ms glue; the one at 2100 ms starts the second entry.
    EXPECT_EQ(characters_of(buffer->undo_history().undo_stack[0].command_text().to_string()),
              std::string(21, 'a'));
    EXPECT_EQ(characters_of(buffer->undo_history().undo_stack[1].command_text().to_string()),
              std::string(10, 'a'));
    // Undo takes back the whole second entry at once: 31 characters minus 10 leave 21.
    hard_undo(*buffer);
    EXPECT_EQ(buffer->text(), ustring(21, U'a'));
}

// An empty step vanishes from the stack but still breaks the glue chain. The clock never moves
// here, so time alone would have let "b" join "a"; the disarmed flag is what makes it a second
// entry.
TEST(UndoGluing, StepThatChangesNothingLeavesNoEntryAndDisarms) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "a");
    buffer->begin_edit("show_panel");
    buffer->end_edit(true, false);
    EXPECT_EQ(buffer->undo_history().undo_stack.size(), 1u);
    EXPECT_FALSE(buffer->undo_history().glue_armed);
    type(*buffer, *view, "b");
    EXPECT_EQ(buffer->undo_history().undo_stack.size(), 2u);

    // A forced step is recorded even without a change.
    buffer->begin_edit("show_panel");
    buffer->end_edit(false, true);
    EXPECT_EQ(buffer->undo_history().undo_stack.size(), 3u);
    // The forced entry counts towards the stack size but not towards the entries that change text,
    // so the two numbers differ: 3 and 2.
    EXPECT_EQ(buffer->undo_history().undo_stack.text_entry_count(), 2);
}

// --- Undo, redo and parking
// ------------------------------------------------------------------------

TEST(UndoHistory, CaretMovesAfterUndoAreParkedAndKeepRedo) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "hello");
    clock.advance(5000);
    type(*buffer, *view, " world");
    hard_undo(*buffer);
    EXPECT_EQ(buffer->text(), U"hello");
    EXPECT_EQ(view->selection[0], SelectionRegion(5, 5));
    // These moves come while a redo is pending. They go to the parked stack, because recording
    // them as ordinary new steps would discard " world" from the redo stack.
    move_caret(*buffer, *view, 1);
    clock.advance(5000); // not a repeat
    move_caret(*buffer, *view, 2);
    EXPECT_EQ(buffer->undo_history().parked_stack.size(), 2u);
    EXPECT_EQ(buffer->undo_history().redo_stack.size(), 1u);
    // Parked moves are still visible to soft undo, which sees the latest one rather than the
    // typing entry below it.
    EXPECT_EQ(buffer->top_soft_undo_command().command, "move_to");

    // Redo drops the parked moves and continues from the undone state. The caret ends after the
    // redone text at 11, wherever the moves had left it.
    buffer->redo();
    EXPECT_EQ(buffer->text(), U"hello world");
    EXPECT_EQ(view->selection[0], SelectionRegion(11, 11));
    EXPECT_TRUE(buffer->undo_history().parked_stack.empty());
    // The redone entry restored the selection the undo started from.
    hard_undo(*buffer);
    // The caret returns to 5, where it was before " world" was typed, and not to 2, where the last
    // parked move had put it.
    EXPECT_EQ(view->selection[0], SelectionRegion(5, 5));
    EXPECT_TRUE(buffer->check_invariant());
}

// The counterpart of the test above: a text change settles the matter against redo. The parked
// move joins the undo stack ahead of the new typing, giving "ab", "move_to" and "x", and both "
// cd" and the parked stack are gone.
TEST(UndoHistory, TypingAfterParkedMovesDiscardsRedo) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "ab");
    clock.advance(5000);
    type(*buffer, *view, " cd");
    hard_undo(*buffer);
    move_caret(*buffer, *view, 0);
    clock.advance(5000);
    type(*buffer, *view, "x");
    EXPECT_EQ(buffer->text(), U"xab");
    EXPECT_TRUE(buffer->undo_history().redo_stack.empty());
    EXPECT_TRUE(buffer->undo_history().parked_stack.empty());
    ASSERT_EQ(buffer->undo_history().undo_stack.size(), 3u);
    EXPECT_EQ(buffer->undo_history().undo_stack[1].command_text().to_string(), "move_to");
    EXPECT_EQ(characters_of(buffer->undo_history().undo_stack[2].command_text().to_string()), "x");
    EXPECT_TRUE(buffer->check_invariant());
}

TEST(UndoHistory, SaveUndoChangeIsDirtyForever) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "a");
    clock.advance(5000);
    type(*buffer, *view, "b");
    // Marks the state with two entries on the undo stack as saved. Undo leaves that state and redo
    // returns to it, which is why the dirty flag flips back and forth below.
    buffer->mark_clean(); // saved
    EXPECT_FALSE(buffer->is_dirty());
    hard_undo(*buffer);
    EXPECT_TRUE(buffer->is_dirty());
    buffer->redo();
    EXPECT_FALSE(buffer->is_dirty());
    hard_undo(*buffer);
    clock.advance(5000);
    type(*buffer, *view, "c");
    // After the undo and the new "c" the stack holds two entries again, just as it did at the
    // save, but the text is different. A matching count would wrongly read as clean, so the mark
    // becomes -1 and no number of undos can reach it.
    EXPECT_EQ(buffer->undo_history().clean_count, -1);
    hard_undo(*buffer);
    hard_undo(*buffer);
    EXPECT_TRUE(buffer->is_dirty());
}

TEST(UndoHistory, ErasedTextIsStoredCompactly) {
    struct erase_case {
        int64_t count;
        bool is_inline;
        bool compressed;
        uint32_t uncompressed_field;
    };
    const erase_case cases[] = {
        {5, true, false, 0}, {20, false, false, 0xFFFFFFFF}, {100, false, true, 100}};
    for (const erase_case& c : cases) {
        SCOPED_TRACE(c.count);
        SP<TextBuffer> buffer = make_buffer();
        ustring text;
        for (int i = 0; i < 200; ++i)
            text.push_back(U'a' + static_cast<char32_t>(i % 26));
        buffer->insert(0, text, true);
        SelectionRegion region(10, 10 + c.count);
        buffer->erase(region);
        // An erase is kept as the collapsed region where the text stood plus the removed text,
        // which is what undo needs to insert it again. The reference points into the undo stack,
        // so it is used only before hard_undo takes the entry off.
        const UndoChange& change = buffer->undo_history().undo_stack.back().changes.at(0);
        EXPECT_EQ(change.region, SelectionRegion(10, 10));
        EXPECT_EQ(change.text.is_inline(), c.is_inline);
        EXPECT_EQ(change.text.compressed(), c.compressed);
        EXPECT_EQ(change.text.uncompressed_length_field(), c.uncompressed_field);
        EXPECT_EQ(change.text.to_ustring(), text.substr(10, static_cast<size_t>(c.count)));
        hard_undo(*buffer);
        EXPECT_EQ(buffer->text(), text);
    }
}

TEST(UndoHistory, UndoRestoresTextUtf8CannotCarry) {
    SP<TextBuffer> buffer = make_buffer();
    ustring text = U"abc" + ustring(1, char32_t(0xD800)) + ustring(100, U'q') +
                   ustring(1, char32_t(0x7FFFFFFF)) + U"\n";
    buffer->insert(0, text, true);
    // The region is taken after the insert, so it spans the whole text, including the surrogate
    // and the out-of-range unit that undo has to bring back.
    SelectionRegion all(0, buffer->size());
    buffer->erase(all);
    EXPECT_EQ(buffer->size(), 0);
    hard_undo(*buffer);
    EXPECT_EQ(buffer->text(), text);
    buffer->redo();
    EXPECT_EQ(buffer->size(), 0);
}

// The count moves forward by one for each change applied, also when undo or redo applies it, so it
// never returns to an earlier value here. A replace counts as one change, not as an erase plus an
// insert.
TEST(UndoHistory, ChangeCountOncePerPrimitiveIncludingUndo) {
    SP<TextBuffer> buffer = make_buffer();
    buffer->insert(0, U"hello", true);
    EXPECT_EQ(buffer->change_count(), 1);
    SelectionRegion r(1, 3);
    buffer->erase(r);
    EXPECT_EQ(buffer->change_count(), 2);
    SelectionRegion s(0, 1);
    buffer->replace(s, U"xyz", true);
    EXPECT_EQ(buffer->change_count(), 3);
    hard_undo(*buffer); // one replace
    EXPECT_EQ(buffer->change_count(), 4);
    buffer->redo();
    EXPECT_EQ(buffer->change_count(), 5);
    // The text is "xyzlo" by now, five characters long, so this region lies entirely past the end.
    // Nothing is erased and the count stays at 5.
    SelectionRegion outside(50, 60);
    buffer->erase(outside);
    EXPECT_EQ(buffer->change_count(), 5);
}

TEST(UndoHistory, CommandHistoryAndCaptions) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "x");
    // Index 0 is the latest command, negative indexes go further back and positive ones look into
    // redo. An index with nothing behind it yields a default undo_command_info instead of failing.
    undo_command_info first = buffer->command_history(0, false);
    EXPECT_EQ(characters_of(first.command), "x");
    EXPECT_EQ(first.repeat, 1);
    EXPECT_EQ(buffer->command_history(1, false), undo_command_info{});
    EXPECT_EQ(buffer->command_history(-1, false), undo_command_info{});

    clock.advance(5000);
    move_caret(*buffer, *view, 0);
    EXPECT_EQ(buffer->command_history(0, false).command, "move_to");
    // With true as the second argument, entries that changed no text are skipped, so the caret
    // move is passed over and the typing behind it is found.
    EXPECT_EQ(characters_of(buffer->command_history(0, true).command), "x");
    EXPECT_EQ(characters_of(buffer->command_history(-1, false).command), "x");
    EXPECT_EQ(characters_of(buffer->top_undo_command().command), "x");
    EXPECT_EQ(buffer->top_soft_undo_command().command, "move_to");

    // Takes back just the caret move. It then sits at index 1 as a soft redo, while
    // top_redo_command() stays empty because no text change is waiting to be redone.
    buffer->soft_undo();
    EXPECT_EQ(buffer->command_history(1, false).command, "move_to");
    EXPECT_EQ(buffer->top_soft_redo_command().command, "move_to");
    EXPECT_EQ(buffer->top_redo_command(), undo_command_info{});
}

// The two "indent" steps come without a delay and glue into one entry with a repeat of 2. A macro
// has to replay both, so macro_commands() lists the command twice, and the "a" typed before the
// mark is left out. The mark is back at -1 afterwards.
TEST(UndoHistory, MacroCommandsRepeatEachEntry) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "a");
    buffer->set_macro_mark();
    clock.advance(5000);
    run_command(*buffer, *view, "indent");
    run_command(*buffer, *view, "indent");
    clock.advance(5000);
    type(*buffer, *view, "b");
    std::vector<std::string> commands = buffer->macro_commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], "indent");
    EXPECT_EQ(commands[1], "indent");
    EXPECT_EQ(characters_of(commands[2]), "b");
    EXPECT_EQ(buffer->undo_history().macro_mark, -1);
}

TEST(UndoHistory, GlueMarkedEntriesMakesOneSequence) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "a");
    buffer->set_glue_mark();
    clock.advance(5000);
    run_command(*buffer, *view, "indent");
    run_command(*buffer, *view, "indent");
    clock.advance(5000);
    type(*buffer, *view, "bc");
    // A command string that cannot be parsed has no name or arguments to put into the sequence. It
    // must still keep its place, so it shows up below as an element with an empty name.
    buffer->begin_edit("not json {");
    buffer->insert(0, U"z", false);
    buffer->end_edit(false, false);
    EXPECT_EQ(buffer->text(), U"zaxxbc");
    buffer->glue_marked_entries();
    // What remains is the "a" from before the mark and one entry for everything after it.
    ASSERT_EQ(buffer->undo_history().undo_stack.size(), 2u);
    std::string command = buffer->undo_history().undo_stack.back().command_text().to_string();
    substring name;
    value args;
    ASSERT_TRUE(parse_command_string(command, name, args)) << command;
    EXPECT_EQ(name.to_string(), "sequence");
    const std::vector<value>* list = nullptr;
    ASSERT_TRUE(args.get_array("commands", list));
    // Four commands come from three entries, because the repeated "indent" is written out twice.
    // Each element is an array whose first item is the command name, in the order the steps were
    // made.
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].as_array()[0].as_string(), "indent");
    EXPECT_EQ((*list)[1].as_array()[0].as_string(), "indent");
    EXPECT_EQ((*list)[2].as_array()[0].as_string(), "insert");
    EXPECT_EQ((*list)[3].as_array()[0].as_string(), "");
    EXPECT_EQ(buffer->undo_history().glue_mark, -1);

    // One undo reverts all the glued changes, from "zaxxbc" back to "a", and restores the caret to
    // 1, where it stood before the first of them.
    hard_undo(*buffer);
    EXPECT_EQ(buffer->text(), U"a");
    EXPECT_EQ(view->selection[0], SelectionRegion(1, 1));
    buffer->redo();
    EXPECT_EQ(buffer->text(), U"zaxxbc");
    EXPECT_TRUE(buffer->check_invariant());
}

TEST(UndoHistory, ClearInsideAStepKeepsTheStepClosable) {
    // Regression: clearing deleted the open entry but kept the depth, so the open step never
    // closed and every later step nested inside it.
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "a");
    buffer->begin_edit("outer");
    buffer->begin_edit("inner");
    buffer->insert(1, U"b", false);
    // Clears the history two levels deep in an open step. The depth has to survive, because both
    // end_edit calls are still to come and each one lowers it by one.
    buffer->clear_undo_history();
    EXPECT_EQ(buffer->undo_history().edit_depth, 2);
    EXPECT_TRUE(buffer->check_invariant());
    buffer->insert(2, U"c", false);
    buffer->end_edit(false, false);
    buffer->end_edit(false, false);
    EXPECT_EQ(buffer->undo_history().edit_depth, 0);
    EXPECT_TRUE(buffer->check_invariant());
    ASSERT_EQ(buffer->undo_history().undo_stack.size(), 1u);
    // The entry left after the clear keeps the command of the outermost step, not that of the
    // nested "inner". It holds only the "c" inserted since, so undoing it leaves "ab": the "b"
    // stays in the text but can no longer be undone.
    EXPECT_EQ(buffer->undo_history().undo_stack.back().command_text().to_string(), "outer");
    hard_undo(*buffer);
    EXPECT_EQ(buffer->text(), U"ab");
    type(*buffer, *view, "d");
    EXPECT_EQ(buffer->undo_history().edit_depth, 0);
    // Still one entry, because typing "d" replaced the undone "outer" step, which can no longer be
    // redone.
    EXPECT_EQ(buffer->undo_history().undo_stack.size(), 1u);

    // Outside a step nothing is left open.
    buffer->clear_undo_history();
    EXPECT_EQ(buffer->undo_history().edit_depth, 0);
    EXPECT_FALSE(buffer->undo_history().open_entry);
    EXPECT_TRUE(buffer->check_invariant());
}

TEST(UndoHistory, UndoIsIgnoredWhileAStepIsOpenOrReadOnly) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    type(*buffer, *view, "a");
    buffer->begin_edit("outer");
    // Undoing in the middle of a step would pull out entries beneath the one being recorded, so
    // the call does nothing. Read-only mode blocks it in the same way below.
    buffer->soft_undo();
    EXPECT_EQ(buffer->text(), U"a");
    buffer->end_edit(false, false);
    EXPECT_TRUE(buffer->check_invariant());
    buffer->set_read_only(true);
    buffer->soft_undo();
    EXPECT_EQ(buffer->text(), U"a");
    // A blocked insert reports 0 and leaves the buffer alone.
    EXPECT_EQ(buffer->insert(0, U"b", false), 0);
    buffer->set_read_only(false);
    // The entry for "a" is still there after both ignored calls, so undo works as soon as the
    // buffer is writable again.
    buffer->soft_undo();
    EXPECT_EQ(buffer->text(), U"");
}

TEST(UndoHistory, ListenersFireOnClose) {
    fake_clock clock;
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    int modified = 0;
    int selection = 0;
    // The address passed first serves as the key for remove_listeners() later, so it must be
    // unique to each registration. The counters double as those keys.
    buffer->add_modified_listener(&modified, [&] { ++modified; });
    buffer->add_selection_modified_listener(&selection, [&] { ++selection; });
    // Typing changes the text and moves the caret, so both listeners fire, once per step. The
    // caret move below reaches the selection listener alone.
    type(*buffer, *view, "a");
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(selection, 1);
    move_caret(*buffer, *view, 0);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(selection, 2);
    // The first call notifies even though no text changed. Repeating it brings no second
    // notification.
    buffer->mark_dirty();
    EXPECT_EQ(modified, 2);
    buffer->mark_dirty();
    EXPECT_EQ(modified, 2);
    buffer->remove_listeners(&modified);
    buffer->remove_listeners(&selection);
    type(*buffer, *view, "b");
    EXPECT_EQ(modified, 2);
    EXPECT_EQ(selection, 2);
}

} // namespace

// A step's selection is kept as distances in bytes: every set comes back as it was, xpos and
// change count included, and comparisons look at the ends alone.
TEST(UndoHistory, SelectionsKeptForUndoComeBackAsTheyWere) {
    const int64_t far = int64_t(1) << 60;
    // Covers an empty set, regions whose a lies after b, ends around 2^60 that do not fit in 32
    // bits, and an xpos that is given, negative or infinite.
    const std::vector<std::vector<SelectionRegion>> rows = {
        {},
        {SelectionRegion(0, 0)},
        {SelectionRegion(5, 2, 17.5), SelectionRegion(9, 9), SelectionRegion(12, 40, 0.0)},
        {SelectionRegion(0, far), SelectionRegion(far + 1, far + 1, -2.25)},
        {SelectionRegion(3, 1, std::numeric_limits<double>::infinity()), SelectionRegion(200, 100)},
    };
    std::mt19937 rng(53);
    std::vector<std::vector<SelectionRegion>> cases = rows;
    for (int round = 0; round < 40; ++round) {
        std::vector<SelectionRegion> regions;
        int64_t p = rng() % 3;
        for (uint32_t n = rng() % 300; n > 0; --n) {
            const int64_t width = rng() % 2 == 0 ? 0 : int64_t(rng() % 70000);
            const double xpos = rng() % 4 == 0 ? double(rng() % 1000) / 8 : -1.0;
            regions.push_back(rng() % 2 == 0 ? SelectionRegion(p, p + width, xpos)
                                             : SelectionRegion(p + width, p, xpos));
            // The next region starts at least one past the end of this one, which keeps the list
            // ordered and disjoint as from_ordered() expects. Gaps are either 1 to 9 or up to
            // 2^30, so the stored distances need very different numbers of bytes.
            p += width + 1 + int64_t(rng() % (rng() % 2 == 0 ? 9 : 1u << 30));
        }
        cases.push_back(regions);
    }
    // Each case is restored over the set the case before came back in.
    RegionSet back;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        RegionSet set = RegionSet::from_ordered(cases[i]);
        // Every case gets a different count, 0, 7, 14 and so on, so a value left over in the
        // reused set would be noticed.
        set.set_change_count(static_cast<int32_t>(i * 7));
        const UndoRegionList kept(set);
        kept.restore_into(back);
        // This has to stop the test on failure, because the loop below indexes the restored set by
        // the expected size.
        ASSERT_EQ(back.size(), cases[i].size());
        EXPECT_EQ(back.change_count(), set.change_count());
        for (size_t k = 0; k < cases[i].size(); ++k) {
            EXPECT_EQ(back[k].a, cases[i][k].a);
            EXPECT_EQ(back[k].b, cases[i][k].b);
            // Exact comparison is right here: the random values are multiples of 1/8, which a
            // double holds exactly, and xpos must come back without rounding.
            EXPECT_EQ(back[k].xpos, cases[i][k].xpos);
        }
        EXPECT_TRUE(kept.same_regions(set.regions()));
        EXPECT_TRUE(kept.same_regions(UndoRegionList(back)));
        // The checks below change the last region, which an empty set does not have.
        if (cases[i].empty())
            continue;
        // Another xpos is the same regions; another end is not.
        std::vector<SelectionRegion> moved = cases[i];
        moved.back().xpos = 3.5;
        EXPECT_TRUE(kept.same_regions(moved));
        moved.back().b += 1;
        EXPECT_FALSE(kept.same_regions(moved));
        EXPECT_FALSE(kept.same_regions(UndoRegionList(RegionSet::from_ordered(moved))));
        // Also covers a different number of regions: the rest all match, yet a list that is one
        // shorter must not count as the same.
        moved.pop_back();
        EXPECT_FALSE(kept.same_regions(moved));
    }
}
