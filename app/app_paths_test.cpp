/*
 * Runs compute_app_paths over a table of cases, each against real folders in a temporary tree of
 * its own. The environment and the passwd home are faked through app_paths_sources, so the account
 * running the test does not influence the result. Table strings use "$" for the temporary root,
 * which is known only once a case starts. Each case prepares its folders, computes the paths,
 * compares the strings and then looks on disk for the folders and their modes.
 */
#include "app_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns one temporary folder for its own lifetime and deletes it with everything inside when it
// goes out of scope.
class scratch {
public:
    scratch() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp requires the name to end in six X characters, which it replaces to make the name
        // unique.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/app_paths_XXXXXX";
        // mkdtemp edits the name in place, so it needs a writable, null-terminated copy instead of
        // the string's constant data.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        m_root = ::mkdtemp(buffer.data());
    }
    ~scratch() {
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};

// Returns the permission bits without the file type. A missing path gives -1, which equals no real
// mode, so a comparison with 0700 fails for it.
int mode_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// One row of the table: the inputs first, then the expected results. The strings still hold "$"
// and must go through expand before use, except exe_dir, which is joined to the root directly.
struct paths_case {
    const char* name;
    std::map<std::string, std::string> environment; // "$" stands for the scratch folder
    std::string passwd_home;
    const char* exe_dir;    // below the scratch folder
    const char* beside_exe; // "" or "Data/" (a folder) or "Data" (a file)
    const char* link_data;  // "" or the target the data folder is a link to
    // Expected, "$" for the scratch folder.
    const char* data_dir;
    const char* local_data_dir;
    const char* packages_dir;
    bool portable;
    bool development;
};

// Replaces every "$", wherever it stands: with root /tmp/t, "$/cfg" becomes /tmp/t/cfg. Text
// without "$" comes back unchanged.
std::string expand(const std::string& text, const std::string& root) {
    std::string out;
    for (char c : text)
        if (c == '$')
            out += root;
        else
            out += c;
    return out;
}

TEST(AppPaths, TenPathsAndTheFoldersMade) {
    // The XDG and HOME rows separate unset, empty and relative values, since each has to fall
    // through to the next source. In the last row $/src/build/x64/debug is cut before "/build",
    // which leads to $/src/res.
    const paths_case cases[] = {
        {"XDG set",
         {{"HOME", "$/home"}, {"XDG_CONFIG_HOME", "$/cfg"}, {"XDG_CACHE_HOME", "$/cch"}},
         "",
         "opt/lumarin",
         "",
         "",
         "$/cfg/Lumarin Text 3",
         "$/cch/Lumarin Text 3",
         "$/cfg/Lumarin Text 3/Packages",
         false,
         false},
        {"XDG unset, no ~/.config yet",
         {{"HOME", "$/home"}},
         "",
         "opt/lumarin",
         "",
         "",
         "$/home/.config/Lumarin Text 3",
         "$/home/.cache/Lumarin Text 3",
         "$/home/.config/Lumarin Text 3/Packages",
         false,
         false},
        {"XDG empty",
         {{"HOME", "$/home"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", ""}},
         "",
         "opt/lumarin",
         "",
         "",
         "$/home/.config/Lumarin Text 3",
         "$/home/.cache/Lumarin Text 3",
         "$/home/.config/Lumarin Text 3/Packages",
         false,
         false},
        {"XDG relative",
         {{"HOME", "$/home"}, {"XDG_CONFIG_HOME", "rel/cfg"}, {"XDG_CACHE_HOME", "./c"}},
         "",
         "opt/lumarin",
         "",
         "",
         "$/home/.config/Lumarin Text 3",
         "$/home/.cache/Lumarin Text 3",
         "$/home/.config/Lumarin Text 3/Packages",
         false,
         false},
        {"HOME unset: the passwd entry",
         {},
         "$/pw",
         "opt/lumarin",
         "",
         "",
         "$/pw/.config/Lumarin Text 3",
         "$/pw/.cache/Lumarin Text 3",
         "$/pw/.config/Lumarin Text 3/Packages",
         false,
         false},
        {"HOME relative: the passwd entry",
         {{"HOME", "home"}},
         "$/pw",
         "opt/lumarin",
         "",
         "",
         "$/pw/.config/Lumarin Text 3",
         "$/pw/.cache/Lumarin Text 3",
         "$/pw/.config/Lumarin Text 3/Packages",
         false,
         false},
        {"Data folder beside the executable",
         {{"HOME", "$/home"}},
         "",
         "opt/lumarin",
         "Data/",
         "",
         "$/opt/lumarin/Data",
         "$/opt/lumarin/Data",
         "$/opt/lumarin/Data/Packages",
         true,
         false},
        {"Data file beside the executable",
         {{"HOME", "$/home"}},
         "",
         "opt/lumarin",
         "Data",
         "",
         "$/home/.config/Lumarin Text 3",
         "$/home/.cache/Lumarin Text 3",
         "$/home/.config/Lumarin Text 3/Packages",
         false,
         false},
        {"data folder is a link",
         {{"HOME", "$/home"}},
         "",
         "opt/lumarin",
         "",
         "$/elsewhere",
         "$/elsewhere",
         "$/home/.cache/Lumarin Text 3",
         "$/elsewhere/Packages",
         false,
         false},
        {"development build tree",
         {{"HOME", "$/home"}},
         "",
         "src/build/x64/debug",
         "",
         "",
         "$/home/.config/Lumarin Text 3 Development",
         "$/home/.cache/Lumarin Text 3 Development",
         "$/src/res",
         false,
         true},
    };
    for (const paths_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, removed at the end of the iteration, so folders made by one
        // case cannot satisfy the checks of the next.
        scratch s;
        const std::string& root = s.root();
        std::string exe_dir = root + "/" + c.exe_dir;
        // Only the folder is made. The executable itself need not exist, because the computation
        // uses its path as text.
        fs::create_directories(exe_dir);
        // The home folder exists but .config and .cache do not, so the missing parents have to be
        // created by the code under test.
        fs::create_directories(root + "/home");
        std::string beside = c.beside_exe;
        if (beside == "Data/")
            fs::create_directories(exe_dir + "/Data");
        else if (beside == "Data")
            std::ofstream(exe_dir + "/Data") << "not a folder";
        if (*c.link_data) {
            // The target and .config have to be there before the link can be made. Their modes
            // come from create_directories and are therefore not checked for 0700.
            fs::create_directories(expand(c.link_data, root));
            fs::create_directories(root + "/home/.config");
            fs::create_directory_symlink(expand(c.link_data, root),
                                         root + "/home/.config/Lumarin Text 3");
        }
        std::map<std::string, std::string> env;
        for (const auto& [k, v] : c.environment)
            env[k] = expand(v, root);
        app_paths_sources sources;
        sources.executable_file = exe_dir + "/lumarin";
        // Hands out pointers into env, so the map has to stay unchanged and alive while sources is
        // in use. An absent name gives null and an empty value gives "", which keeps the unset and
        // empty cases apart.
        sources.environment = [&env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        };
        std::string pw = expand(c.passwd_home, root);
        sources.passwd_home = [pw] { return pw; };

        app_paths p = compute_app_paths(sources);
        EXPECT_EQ(p.executable_file, exe_dir + "/lumarin");
        EXPECT_EQ(p.executable_dir, exe_dir);
        EXPECT_EQ(p.development, c.development);
        EXPECT_EQ(p.portable, c.portable);
        EXPECT_EQ(p.data_dir, expand(c.data_dir, root));
        EXPECT_EQ(p.local_data_dir, expand(c.local_data_dir, root));
        EXPECT_EQ(p.packages_dir, expand(c.packages_dir, root));
        // These names are built on the resolved data folder, so they also hold for the link and
        // portable cases.
        EXPECT_EQ(p.state_dir, p.data_dir + "/Local");
        EXPECT_EQ(p.lib_dir, p.data_dir + "/Lib");
        EXPECT_EQ(p.cache_dir, p.local_data_dir + "/Cache");

        // In the portable case the data and local data folders are the same, so that folder is
        // simply checked twice.
        std::vector<std::string> made = {
            p.data_dir,  p.local_data_dir,         p.state_dir,
            p.lib_dir,   p.lib_dir + "/python3.3", p.data_dir + "/Installed Packages",
            p.cache_dir, p.cache_dir + "/Default"};
        if (!c.development) {
            made.push_back(p.packages_dir);
            made.push_back(p.packages_dir + "/User");
        } else {
            // In development mode the packages folder is only named, never created, and no
            // Packages folder appears under the data folder either.
            EXPECT_FALSE(fs::exists(p.packages_dir));
            EXPECT_FALSE(fs::exists(p.data_dir + "/Packages"));
        }
        for (const std::string& folder : made) {
            SCOPED_TRACE(folder);
            EXPECT_TRUE(fs::is_directory(folder));
            // New folders are private (sessions hold unsaved text); the link's target and the
            // executable's "Data" existed before.
            if (folder != p.data_dir || (!c.portable && !*c.link_data)) {
                // Common umasks such as 022 clear only group and other bits, so they leave 0700
                // intact.
                EXPECT_EQ(mode_of(folder), 0700);
            }
        }
        if (c.portable) {
            // The home-based paths are computed first but replaced before any folder is created,
            // so a portable run leaves the home folder untouched.
            EXPECT_FALSE(fs::exists(root + "/home/.config"));
            EXPECT_FALSE(fs::exists(root + "/home/.cache"));
        }
        // The parents made for a fresh account are private as well.
        if (std::string(c.name) == "XDG unset, no ~/.config yet") {
            EXPECT_EQ(mode_of(root + "/home/.config"), 0700);
            EXPECT_EQ(mode_of(root + "/home/.cache"), 0700);
        }
    }
}

} // namespace
