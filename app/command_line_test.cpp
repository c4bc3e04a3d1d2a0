/*
 * Checks the command line from a table of arguments and expected records, then sends each parsed
 * record through its byte form and back. A second test pins the exact bytes of a default record,
 * the exact match of the crawl option, and the refusal of damaged records. The damaged ones are
 * all cut or patched from one good record, so each differs from a valid one in a single respect.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments are bare pointers to string literals, which live as long as the program. The
// program name is left out here and put in front by the loop.
struct parse_case {
    const char* name;
    std::vector<const char*> arguments; // after the program
    command_line expected;
};

// Sets only the lists; the flags keep their defaults, so hand_off is true.
command_line record_of(std::vector<std::string> files, std::vector<std::string> projects = {},
                       std::vector<std::string> workspaces = {},
                       std::vector<std::string> commands = {}) {
    command_line r;
    r.files = std::move(files);
    r.projects = std::move(projects);
    r.workspaces = std::move(workspaces);
    r.commands = std::move(commands);
    return r;
}

// Takes the record by value and returns it, so calls can be nested to set several flags in one
// expression. The flag is chosen through a pointer to member.
command_line with(command_line r, bool command_line::*flag, bool on = true) {
    r.*flag = on;
    return r;
}

TEST(CommandLine, ArgumentsToRecords) {
    // Deep enough for "../up/./f" to climb one level and still give a fixed result, /home/u/up/f.
    const std::string cwd = "/home/u/work";
    const parse_case cases[] = {
        {"nothing", {}, command_line()},
        {"three kinds of path",
         {"a.txt", "p.lumarin-project", "/w/x.lumarin-workspace"},
         record_of({cwd + "/a.txt"}, {cwd + "/p.lumarin-project"}, {"/w/x.lumarin-workspace"})},
        {"extension only of the last component",
         {"d.lumarin-project/f"},
         record_of({cwd + "/d.lumarin-project/f"})},
        {"letters n and w",
         {"-nw"},
         with(with(command_line(), &command_line::new_window), &command_line::wait)},
        {"every letter flag, unknown letters ignored",
         {"-abdhnsvwxq"},
         [] {
             command_line r;
             r.add = r.background = r.debug = r.help = r.new_window = r.stay = r.version = r.wait =
                 true;
             return r;
         }()},
        {"-z skips the next argument too",
         {"-zfoo", "skipped", "kept"},
         record_of({cwd + "/kept"})},
        {"unknown long option alone", {"--nope", "x"}, record_of({cwd + "/x"})},
        {"--project last is ignored", {"--project"}, command_line()},
        {"--project with an empty argument consumes it",
         {"--project", "", "f"},
         record_of({cwd + "/f"})},
        {"--project takes any name", {"--project", "p"}, record_of({}, {cwd + "/p"})},
        {"--file before an option name", {"--file", "--add"}, record_of({cwd + "/--add"})},
        {"--file is never a project",
         {"--file", "a.lumarin-project"},
         record_of({cwd + "/a.lumarin-project"})},
        {"--command as given, also empty",
         {"--command", "exit", "--command", ""},
         record_of({}, {}, {}, {"exit", ""})},
        {"--command last is ignored", {"--command"}, command_line()},
        {"folder loses one trailing slash",
         {"src/", "/abs/dir//"},
         record_of({cwd + "/src", "/abs/dir/"})},
        {"absolute paths stay as they are", {"/home/x", "/"}, record_of({"/home/x", "/"})},
        {"dash is standard input", {"-"}, record_of({"-"})},
        {"line suffix stays", {"nothere.c:12:3"}, record_of({cwd + "/nothere.c:12:3"})},
        {"relative parts are resolved", {"../up/./f"}, record_of({"/home/u/up/f"})},
        {"empty argument dropped", {""}, command_line()},
        {"bytes that are not UTF-8 kept", {"caf\xe9.txt"}, record_of({cwd + "/caf\xe9.txt"})},
        {"long options",
         {"--multiinstance", "--debug", "--new-window", "--add", "--wait", "--background", "--stay",
          "--help", "--version"},
         [] {
             // hand_off is the one flag that an option turns off, so it is set apart from the
             // eight that are turned on.
             command_line r;
             r.hand_off = false;
             r.debug = r.new_window = r.add = r.wait = r.background = r.stay = r.help = r.version =
                 true;
             return r;
         }()},
        {"options compare whole", {"--HELP", "--help-me", "--crawlx"}, command_line()},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing starts at argument 1, so without this first entry each case would lose its first
        // argument.
        std::vector<const char*> argv{"lumarin"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        command_line r;
        command_line_parse(int(argv.size()), argv.data(), r, cwd);
        // The lists are compared one at a time so that a failure prints their contents; the
        // whole-record comparison at the end then covers the flags.
        EXPECT_EQ(r.files, c.expected.files);
        EXPECT_EQ(r.projects, c.expected.projects);
        EXPECT_EQ(r.workspaces, c.expected.workspaces);
        EXPECT_EQ(r.commands, c.expected.commands);
        EXPECT_TRUE(r == c.expected);

        // What the window list reads back is the same record.
        std::string bytes = command_line_serialize(r);
        command_line back;
        // The default is true, as in nearly all the cases, so starting from false shows that
        // reading really sets this flag.
        back.hand_off = false;
        // Stops on failure, because the record's contents are unspecified once reading has
        // returned false.
        ASSERT_TRUE(command_line_deserialize(bytes.data(), bytes.size(), back));
        EXPECT_TRUE(back == r);
    }
}

TEST(CommandLine, HandOffRecordsAndDamagedOnes) {
    const std::string def = command_line_serialize(command_line());
    // The length is given because the literal holds zero bytes: without it the string would end
    // after the first byte, \x07. The 29 bytes are 4 for the version, 16 for four empty counts and
    // 9 flags, of which only the second, hand_off, is 1.
    EXPECT_EQ(def, std::string("\x07\0\0\0"
                               "\0\0\0\0"
                               "\0\0\0\0"
                               "\0\0\0\0"
                               "\0\0\0\0"
                               "\x00\x01\x00\x00\x00\x00\x00\x00\x00",
                               29));

    const char* argv[] = {"lumarin", "--crawl-not", "x", "--crawl"};
    EXPECT_TRUE(command_line_selects_crawl(4, argv));
    // A count of 3 ends just before "--crawl", so the entry past the count must not be looked at.
    EXPECT_FALSE(command_line_selects_crawl(3, argv));
    const char* caps[] = {"lumarin", "--CRAWL", "--crawlx"};
    EXPECT_FALSE(command_line_selects_crawl(3, caps));

    // Fills three of the lists and leaves the workspaces empty, so the damaged copies are cut from
    // a record with real strings in it.
    command_line full = record_of({"/a", "/b"}, {"/p.lumarin-project"}, {}, {"exit"});
    full.wait = true;
    const std::string good = command_line_serialize(full);
    // Each entry breaks one rule. "version 6" swaps only the lowest byte of the version, and "flag
    // byte 2" only the last flag. "huge count" keeps the version but claims 0x7fffffff, or
    // 2147483647, files, far more than the bytes that follow could hold.
    struct damaged {
        const char* name;
        // A std::string, so that zero bytes inside a record survive and its real size is passed
        // on.
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"version 6", std::string("\x06", 1) + good.substr(1)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"flag byte 2", good.substr(0, good.size() - 1) + "\x02"},
        {"huge count", std::string("\x07\0\0\0\xff\xff\xff\x7f", 8) + good.substr(8)},
    };
    for (const damaged& d : bad) {
        SCOPED_TRACE(d.name);
        // A new record for each case, since a failed read may leave the old one partly filled.
        command_line r;
        EXPECT_FALSE(command_line_deserialize(d.bytes.data(), d.bytes.size(), r));
    }
}

} // namespace
