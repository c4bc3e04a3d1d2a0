// Packages are packed reproducibly, so a package rebuilt with a same-size edit can keep the
// archive's size and time and every member's size and time. One cache folder is kept across such
// a rebuild; every cache derived from the package must follow what it now holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "compiled_syntax.h"
#include "meta_info_manager.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "styler.h"
#include "syntax_finder.h"
#include "syntax_loader.h"
#include "syntax_resolution_test_support.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "token_tree.h"
#include "unicode.h"

namespace {

using namespace resource_test;
using resolution_test::log_recorder;

// The package in one of two variants of the same sizes: variant `v` gives the syntax the file
// extension "c" + v, a keyword "v" + v + v scoped "keyword.v" + v, and the comment start v + v.
void write_package(const fs::path& src, char v) {
    const std::string k(1, v);
    write_text(src / "C.lumarin-syntax",
               "%YAML 1.2\n---\nname: C\nscope: source.c\nfile_extensions: [c" + k +
                   "]\ncontexts:\n  main:\n    - match: v" + k + k + "\n      scope: keyword.v" +
                   k + "\n");
    write_text(src / "Comments.tmPreferences",
               "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
               "<key>scope</key><string>source.c</string><key>settings</key><dict>"
               "<key>shellVariables</key><array><dict><key>name</key>"
               "<string>TM_COMMENT_START</string><key>value</key><string>" +
                   k + k + " </string></dict></array></dict></dict></plist>\n");
}

struct start_result {
    std::string syntax_for_cx;
    std::string comment_start;
    std::string scope_of_vxx;
    std::string scope_of_vkk;
    size_t summaries_generated = 0;
    size_t meta_summaries_generated = 0;
};

// The first token's scope of `line` lexed with the syntax.
std::string first_scope(const SP<Syntax>& syntax, const char* line) {
    SP<TextBuffer> buffer = make_sp<TextBuffer>(syntax, make_sp<Styler>());
    const std::string text(line);
    buffer->insert(0, usubstring(utf8_to_u32string(substring(text))), true);
    buffer->storage().tokenize_up_to(buffer->size());
    const TokenStorage::node* n = buffer->storage().first_node();
    return n && n->token_count > 0 ? n->tokens[0]->scope->text().to_string() : "<none>";
}

// One start of the editor over the package and the kept cache folder.
start_result start(const fs::path& archive, const fs::path& cache) {
    drop_shared_pattern_sets();
    log_recorder log;
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/C/", archive.string()}, {"Cache/", cache.string()}});
    start_result r;
    {
        SyntaxFinder finder(&tree);
        r.syntax_for_cx = finder.syntax_for_file_name("x.cx");
        r.summaries_generated = finder.summary_generations();
    }
    {
        recording_target errors;
        MetaInfoManager meta(tree, &errors);
        const auto vars = meta.shell_variables_for_scope("shellVariables", "source.c ");
        auto it = vars.find("TM_COMMENT_START");
        r.comment_start = it == vars.end() ? "<none>" : it->second;
        EXPECT_TRUE(errors.errors.empty());
    }
    {
        SyntaxLoader loader(&tree);
        SP<Syntax> syntax = loader.get_syntax("Packages/C/C.lumarin-syntax");
        {
            lexing_guard guard(syntax.get());
            syntax->compile();
        }
        r.scope_of_vxx = first_scope(syntax, "vxx");
        r.scope_of_vkk = first_scope(syntax, "vkk");
    }
    r.meta_summaries_generated = static_cast<size_t>(
        std::count(log.lines.begin(), log.lines.end(), "generating meta info summary"));
    drop_shared_pattern_sets();
    return r;
}

TEST(RebuiltPackage, EveryCacheFollowsSameSizeSameTimeEdits) {
    temp_folder tmp;
    const fs::path src = tmp.path() / "src";
    const fs::path archive = tmp.path() / "C.lumarin-package";
    const fs::path cache = tmp.path() / "Cache";
    fs::create_directories(cache);
    write_package(src, 'k');
    zip_folder(src, archive, "-0 -D");

    start_result first = start(archive, cache);
    EXPECT_EQ(first.syntax_for_cx, SyntaxFinder::plain_text_path);
    EXPECT_EQ(first.comment_start, "kk ");
    EXPECT_EQ(first.scope_of_vkk, "source.c keyword.vk ");
    EXPECT_EQ(first.scope_of_vxx, "source.c ");
    EXPECT_EQ(first.summaries_generated, 1u);
    EXPECT_EQ(first.meta_summaries_generated, 1u);
    // Every cache is in the folder now, and an unchanged start uses the summaries.
    EXPECT_TRUE(fs::exists(cache / "C/C.lumarin-syntax.cache"));
    EXPECT_TRUE(fs::exists(cache / "C/C.lumarin-syntax.rcache"));
    start_result unchanged = start(archive, cache);
    EXPECT_EQ(unchanged.summaries_generated, 0u);
    EXPECT_EQ(unchanged.meta_summaries_generated, 0u);
    EXPECT_EQ(unchanged.scope_of_vkk, "source.c keyword.vk ");

    write_package(src, 'x');
    rezip_keeping_size_and_time(src, archive);
    start_result rebuilt = start(archive, cache);
    EXPECT_EQ(rebuilt.syntax_for_cx, "Packages/C/C.lumarin-syntax");
    EXPECT_EQ(rebuilt.comment_start, "xx ");
    EXPECT_EQ(rebuilt.scope_of_vxx, "source.c keyword.vx ");
    EXPECT_EQ(rebuilt.scope_of_vkk, "source.c ");
    EXPECT_EQ(rebuilt.summaries_generated, 1u);
    EXPECT_EQ(rebuilt.meta_summaries_generated, 1u);
}

} // namespace
