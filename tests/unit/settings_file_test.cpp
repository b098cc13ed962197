// The settings file: its path, the strict loader, the exact bytes written and
// the write's failures.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "settings/settings.hpp"
#include "shell_test_support.hpp"

namespace inkveil {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;

// Each test gets its own fake application with setup skipped, so no settings file exists until a
// test writes one. The tests plant raw bytes under the fake's config root, call the settings
// functions directly, and then inspect the file and the captured stderr text.
class SettingsFile : public ::testing::Test {
protected:
    FakeApp a{FakeApp::Setup::Skip};
    std::string dir() const { return a.fake->config_root() + "/com.fernwick.inkveil"; }
    std::string file() const { return dir() + "/settings.json"; }

    // The folder is created first because an ofstream does not create directories. The stream is a
    // temporary, so it is flushed and closed by the end of the statement, before a loader opens
    // the file. The string is written by length, so an embedded NUL byte reaches the disk too.
    void write_raw(const std::string& bytes) {
        fs::create_directories(dir());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    // Binary mode keeps the bytes as they are on disk. A missing file yields an empty string, not
    // an error.
    std::string read_raw() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(SettingsFile, PathIsInTheAppFolderWhichIsCreated) {
    // Asking for the path is what creates the folder; nothing in this test creates it beforehand.
    auto p = settings_file_path(a.app());
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, file());
    EXPECT_TRUE(fs::is_directory(dir()));
}

TEST_F(SettingsFile, FirstReadCreatesTheFolderButNoFile) {
    EXPECT_FALSE(get_start_minimized(a.app()));
    EXPECT_TRUE(fs::is_directory(dir()));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFile, LoaderTable) {
    // False is the result both for a stored false and for text the loader refuses, so rows such as
    // the trailing comma store true to show a refusal. A one-element array also counts as the
    // record, by position. In the depth rows a scalar takes a level of its own: 127 brackets
    // around a 1 reach depth 128 and pass, while 128 brackets around it reach 129 and fail. The
    // NUL row gives its length, 24 characters plus the NUL, because a plain literal would be cut
    // there.
    const std::vector<std::pair<std::string, bool>> table = {
        {"{\n  \"start_minimized\": true\n}", true},
        {"{\"start_minimized\":true}", true},
        {"{\r\n  \"start_minimized\": true\r\n}", true},
        {"{\"a\":\"x\",\"b\":[1,{\"c\":null}],\"d\":{\"e\":-1.5e3},\"a\":2,\"start_minimized\":true}", true},
        {"{\"start_minimized\":true}  \r\n\t", true},
        {"[true]", true},
        {"{\"start\\u005fminimized\":true}", true},  // compared after unescaping
        {"{\"start_minimized\":false}", false},
        {"{}", false},
        {"[]", false},
        {"{\"Start_minimized\":true}", false},
        {"{\"start_minimized\":true,\"start_minimized\":true}", false},
        {"{\"start_minimized\":\"true\"}", false},
        {"{\"start_minimized\":1}", false},
        {"{\"start_minimized\":null}", false},
        {"[true,false]", false},
        {"[1]", false},
        {"true", false},
        {"\"start_minimized\"", false},
        {"\xEF\xBB\xBF{\"start_minimized\":true}", false},
        {"{\"start_minimized\":true}x", false},
        {"{\"start_minimized\":true},", false},
        {"{\"start_minimized\":true,}", false},
        {"{\"note\":\"\xC3\x28\",\"start_minimized\":true}", false},  // invalid UTF-8 inside another key's string
        {"{\"note\":\"caf\xC3\xA9\",\"start_minimized\":true}", true},
        {"{\"x\":01,\"start_minimized\":true}", false},
        {"{\"x\":\"\\ud800\",\"start_minimized\":true}", false},
        {"// c\n{\"start_minimized\":true}", false},
        {"", false},
        {"  \n\t", false},
        {"{\"start_minimized\":true", false},
        {std::string(100000, '[') + std::string(100000, ']'), false},
        {"{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"start_minimized\":true}", false},
        // Values nest 128 deep below the record at most.
        {"{\"x\":" + std::string(128, '[') + std::string(128, ']') + ",\"start_minimized\":true}", true},
        {"{\"x\":" + std::string(129, '[') + std::string(129, ']') + ",\"start_minimized\":true}", false},
        {"{\"x\":" + std::string(127, '[') + "1" + std::string(127, ']') + ",\"start_minimized\":true}", true},
        {"{\"x\":" + std::string(128, '[') + "1" + std::string(128, ']') + ",\"start_minimized\":true}", false},
        // Only the record's own key counts, and a NUL byte ends nothing.
        {"{\"a\":{\"start_minimized\":1,\"start_minimized\":2},\"start_minimized\":true}", true},
        {std::string("{\"start_minimized\":true}\0", 25), false},
    };
    for (const auto& [text, expected] : table) {
        // The trace is shortened because some rows hold 200,000 brackets, which would swamp a
        // failure message.
        SCOPED_TRACE(text.size() > 120 ? text.substr(0, 120) + "..." : text);
        // Each row truncates and overwrites the same file, so no row sees the bytes of the one
        // before.
        write_raw(text);
        EXPECT_EQ(load_start_minimized(a.app()), expected);
    }
}

TEST_F(SettingsFile, WritesTheExactBytes) {
    ASSERT_TRUE(set_start_minimized(a.app(), true));
    EXPECT_EQ(read_raw(), "{\n  \"start_minimized\": true\n}");
    // Two bytes for the brace and newline, two spaces, 17 for the quoted key, two for the colon
    // and space, four for true, and two for the newline and closing brace make 29. There is no
    // final newline.
    EXPECT_EQ(fs::file_size(file()), 29u);
    EXPECT_TRUE(get_start_minimized(a.app()));

    ASSERT_TRUE(set_start_minimized(a.app(), false));
    EXPECT_EQ(read_raw(), "{\n  \"start_minimized\": false\n}");
    EXPECT_EQ(fs::file_size(file()), 30u);
    EXPECT_FALSE(get_start_minimized(a.app()));

    // Nothing but the file is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
    EXPECT_EQ(a.fake->stderr_text(), "");
}

// A write killed before its rename leaves its temporary file behind (this
// version's fixed name, or an older version's per-process name); the next
// write leaves the folder holding the settings file alone.
TEST_F(SettingsFile, WriteRemovesWhatKilledWritesLeft) {
    fs::create_directories(dir());
    for (const char* name : {".settings.json.tmp", ".settings.json.tmp-4242-0", ".settings.json.tmp-77-3"})
        std::ofstream(dir() + "/" + name) << "{\n  \"start_min";
    // The leftover is made read-only, so a writer that simply opened the old temporary file for
    // writing would be refused when not run as root.
    ASSERT_EQ(::chmod((dir() + "/.settings.json.tmp").c_str(), 0400), 0);
    // An unrelated file shows that the cleanup picks out temporary names and does not empty the
    // folder.
    std::ofstream(dir() + "/notes.txt") << "kept";

    ASSERT_TRUE(set_start_minimized(a.app(), true));
    EXPECT_EQ(read_raw(), "{\n  \"start_minimized\": true\n}");
    // A set is used because directory iteration has no defined order.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"notes.txt", "settings.json"}));
}

TEST_F(SettingsFile, WriteReplacesOtherKeysAndMalformedContent) {
    // A save writes the whole record afresh: other keys are dropped, not merged, and the old
    // content need not parse.
    write_raw("{\"other\":[1,2],\"start_minimized\":false}");
    ASSERT_TRUE(set_start_minimized(a.app(), true));
    EXPECT_EQ(read_raw(), "{\n  \"start_minimized\": true\n}");
    write_raw("\xFF\xFE garbage");
    ASSERT_TRUE(set_start_minimized(a.app(), false));
    EXPECT_EQ(read_raw(), "{\n  \"start_minimized\": false\n}");
}

TEST_F(SettingsFile, FolderInPlaceOfTheFile) {
    // This makes a directory named settings.json, so the path exists but can be neither read nor
    // replaced as a file.
    fs::create_directories(file());
    EXPECT_FALSE(load_start_minimized(a.app()));
    auto r = set_start_minimized(a.app(), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(file()));
    // One line for each failed write.
    ASSERT_FALSE(set_start_minimized(a.app(), false));
    // Two failed writes must print the same line twice; repeats are not suppressed.
    const std::string line = "Failed to save settings to " + file() + ": Is a directory (os error 21)\n";
    EXPECT_EQ(a.fake->stderr_text(), line + line);
}

TEST_F(SettingsFile, NoConfigFolder) {
    a.fake->set_config_dir(std::nullopt);
    EXPECT_FALSE(load_start_minimized(a.app()));
    EXPECT_EQ(set_start_minimized(a.app(), true).error(), "unknown path");
    // With no folder to build a path from, the message falls back to the bare file name.
    EXPECT_EQ(a.fake->stderr_text(), "Failed to save settings to settings.json: unknown path\n");
}

TEST_F(SettingsFile, FolderCannotBeCreated) {
    // A regular file stands where a parent folder is needed, so creating the folder below it fails
    // with "Not a directory".
    std::ofstream(a.fake->config_root() + "/blocker") << "x";
    a.fake->set_config_dir(a.fake->config_root() + "/blocker/com.fernwick.inkveil");
    EXPECT_FALSE(load_start_minimized(a.app()));
    EXPECT_EQ(set_start_minimized(a.app(), true).error(), "Not a directory (os error 20)");
    EXPECT_EQ(a.fake->stderr_text(), "Failed to save settings to " + a.fake->config_root() +
                                         "/blocker/com.fernwick.inkveil/settings.json: Not a directory (os error 20)\n");
}

// Root ignores file permissions, so the read-only case runs as an
// unprivileged user: in a forked child that drops to `nobody`.
TEST_F(SettingsFile, ReadOnlyFileKeepsItsContent) {
    write_raw("{\n  \"start_minimized\": true\n}");
    // Renaming over a file needs write permission on the folder, not on the file, so a
    // temporary-file-and-rename save would replace a read-only file unless the writer also checks
    // the file itself.
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);

    // The checks return numbers instead of using EXPECT because this may run in a forked child,
    // whose test failures would not reach the parent. The first failed check decides the code.
    auto attempt = [&]() -> int {
        auto r = set_start_minimized(a.app(), false);
        if (r) return 1;
        if (r.error() != "Permission denied (os error 13)") return 2;
        if (read_raw() != "{\n  \"start_minimized\": true\n}") return 3;
        if (!load_start_minimized(a.app())) return 4;
        return 0;
    };

    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), 0);
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user `nobody` to drop privileges to";
    // The unprivileged user may write the folder but not the file.
    ASSERT_EQ(::chmod(a.fake->config_root().c_str(), 0755), 0);
    // Once the folder and file belong to `nobody`, only the file's 0444 mode stands in the way of
    // the write.
    ASSERT_EQ(::chown(dir().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown(file().c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    const int code = testing::exit_code_as(*nobody, attempt);
    // Code 77 is kept apart from the codes 0 to 4 of the attempt and means the child could not
    // change user, so nothing was tested.
    if (code == 77) GTEST_SKIP() << "cannot drop privileges to `nobody`";
    EXPECT_EQ(code, 0) << "1: write succeeded, 2: wrong error text, 3: content changed, 4: value lost";
    EXPECT_EQ(read_raw(), "{\n  \"start_minimized\": true\n}");
}

}  // namespace
}  // namespace inkveil
