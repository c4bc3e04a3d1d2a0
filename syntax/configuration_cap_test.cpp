// Syntax definitions and colour schemes in a package whose members inflate to far more than the
// configuration file cap: each reader refuses them by their size, with an error saying so, and
// never inflates them.
#include <gtest/gtest.h>

#include <string>

#include "color_scheme_file.h"
#include "parse_exception.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "syntax_definition.h"
#include "syntax_resolution.h"

namespace {

using namespace resource_test;

TEST(ConfigurationFiles, SyntaxesAndSchemesPastTheCapAreReportedNotRead) {
    temp_folder tmp;
    fs::path archive = tmp.path() / "Bomb.lumarin-package";
    const char* members[] = {"Bomb.lumarin-syntax", "Bomb.tmLanguage", "Bomb.lumarin-color-scheme"};
    // 40 << 20 is 41943040 bytes for each member, 8388608 above the 33554432 named in the expected
    // error, so a cap raised past 40 MiB would need larger members here.
    zip_of_zeros(archive, {members[0], members[1], members[2]}, uint64_t(40) << 20);
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/Bomb/", archive.string()}});
    const std::string past_cap = ": the file is larger than 33554432 bytes";

    // `error` holds just the part that differs by reader; the shared ending is added at the
    // comparison. `read` is a plain function pointer, so the lambdas below can't capture and get
    // the tree and path as arguments.
    struct reader_case {
        const char* path;
        std::string error;
        void (*read)(resource_loader&, const std::string&);
    };
    const reader_case cases[] = {
        {"Packages/Bomb/Bomb.lumarin-syntax", "Unable to read Packages/Bomb/Bomb.lumarin-syntax",
         [](resource_loader& t, const std::string& p) {
             SyntaxDefinition d;
             read_syntax_definition_source(t, p, d);
         }},
        {"Packages/Bomb/Bomb.tmLanguage", "Unable to open Packages/Bomb/Bomb.tmLanguage",
         [](resource_loader& t, const std::string& p) {
             SyntaxDefinition d;
             read_syntax_definition_source(t, p, d);
         }},
        {"Packages/Bomb/Bomb.lumarin-color-scheme",
         "Unable to read Packages/Bomb/Bomb.lumarin-color-scheme",
         [](resource_loader& t, const std::string& p) {
             SchemeDefinition d;
             read_scheme_json(t, p, d);
         }},
    };
    for (const reader_case& c : cases) {
        SCOPED_TRACE(c.path);
        // Nothing but ParseException is caught: another exception type leaves the test body, where
        // GoogleTest reports it as a failure, and the remaining cases don't run.
        try {
            c.read(tree, c.path);
            // Reached when a reader returns without throwing. ADD_FAILURE isn't fatal, so the
            // other cases still run.
            ADD_FAILURE() << "read";
        } catch (const ParseException& e) {
            EXPECT_EQ(std::string(e.what()), c.error + past_cap);
        }
    }
}

} // namespace
