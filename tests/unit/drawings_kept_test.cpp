// Unreadable drawings kept as files: where they go, that no file is ever
// replaced or left half written, errors as values, and the command's window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "drawings/drawings.hpp"
#include "shell_test_support.hpp"

namespace inkveil {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::FakeApp;

// Paths are built from the fake's config root, and the fixture does not create the data folder.
// Tests that list it must first have it made, either by themselves or through a call that keeps a
// drawing, because directory_iterator throws on a missing folder.
class KeptDrawings : public ::testing::Test {
protected:
    FakeApp a{FakeApp::Setup::Skip};
    std::string dir() const { return a.fake->config_root() + "/data/com.fernwick.inkveil"; }
    std::string file(int n) const { return dir() + "/unreadable-drawings-" + std::to_string(n) + ".json"; }
    // Binary mode and a whole-buffer copy keep NUL and newline bytes as they are. A file that
    // cannot be opened also reads as an empty string, so an empty result alone does not prove that
    // the file exists.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir())) out.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no set order, so the names are sorted before tests
        // compare them with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(KeptDrawings, EachCopyGetsANewFileAndNoneIsReplaced) {
    // A file of an earlier start already holds the first name.
    fs::create_directories(dir());
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // first keep call looks for a free name.
    std::ofstream(file(1), std::ios::binary) << "earlier";
    const std::string big(5 * 1024 * 1024, 'x');
    // Row order matters: number 1 is taken, so the five calls must land on 2 to 6 in turn. The
    // fourth text starts with a NUL and needs its length given: NUL, bracket, four emoji bytes,
    // bracket make 7. For the empty text, the listing of names below is what proves a file was
    // made.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"{broken", file(2)},
        {"{broken", file(3)},  // the same text again is a new occurrence
        {big, file(4)},
        {std::string("\0[\xF0\x9F\x98\x80]", 7), file(5)},
        {"", file(6)},
    };
    for (const auto& [text, expected] : table) {
        auto path = keep_unreadable_drawings(a.app(), text);
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, expected);
        EXPECT_EQ(read(*path), text);
    }
    EXPECT_EQ(read(file(1)), "earlier");
    // Nothing but the kept files: no temporary left behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"unreadable-drawings-1.json", "unreadable-drawings-2.json",
                                                  "unreadable-drawings-3.json", "unreadable-drawings-4.json",
                                                  "unreadable-drawings-5.json", "unreadable-drawings-6.json"}));
}

TEST_F(KeptDrawings, ANameTakenByAFolderOrALinkIsSkipped) {
    fs::create_directories(file(1));
    // The link's target does not exist, so a check that follows links would report the name as
    // free. The expected answer is number 3, which means the link itself must count as taking
    // number 2.
    fs::create_symlink("/nonexistent-target", file(2));
    auto path = keep_unreadable_drawings(a.app(), "text");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, file(3));
    EXPECT_TRUE(fs::is_directory(file(1)));
    EXPECT_TRUE(fs::is_symlink(file(2)));
}

TEST_F(KeptDrawings, ErrorsAreToldAsValues) {
    a.fake->set_data_dir(std::nullopt);
    EXPECT_EQ(keep_unreadable_drawings(a.app(), "text").error(), "unknown path");

    // A regular file stands where a parent folder is needed, so the data folder cannot be created
    // and the system's ENOTDIR text, number 20 on Linux, must come back as the error.
    std::ofstream(a.fake->config_root() + "/blocker") << "x";
    a.fake->set_data_dir(a.fake->config_root() + "/blocker/com.fernwick.inkveil");
    EXPECT_EQ(keep_unreadable_drawings(a.app(), "text").error(), "Not a directory (os error 20)");
}

TEST_F(KeptDrawings, AFolderThatCannotBeWrittenLeavesNothing) {
    fs::create_directories(dir());
    // Mode 0555 keeps read and search but drops write, so creating a file fails while names() can
    // still list the folder at the end.
    ASSERT_EQ(::chmod(dir().c_str(), 0555), 0);
    // The outcome is folded into a small number because exit_code_as hands back just an exit code:
    // 0 for the expected refusal, 1 for a file written, 2 for another error text.
    auto attempt = [&]() -> int {
        auto r = keep_unreadable_drawings(a.app(), "text");
        if (r) return 1;
        if (r.error() != "Permission denied (os error 13)") return 2;
        return 0;
    };
    // Root is not held back by permission bits, so under root the attempt has to run as another
    // user to be refused at all.
    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), 0);
    } else {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "no user `nobody` to drop privileges to";
        // Both parents are opened for passage so that the refusal comes from the 0555 folder
        // itself. A closed parent would give the same error text and hide what is being tested.
        ASSERT_EQ(::chmod(a.fake->config_root().c_str(), 0755), 0);
        ASSERT_EQ(::chmod((a.fake->config_root() + "/data").c_str(), 0755), 0);
        const int code = testing::exit_code_as(*nobody, attempt);
        if (code == 77) GTEST_SKIP() << "cannot drop privileges to `nobody`";
        EXPECT_EQ(code, 0) << "1: written, 2: wrong error text";
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(KeptDrawings, TheCommandAnswersThePathToTheMainWindowOnly) {
    auto r = a.call("keep_unreadable_drawings", json{{"text", "{broken"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.text(), json(file(1)).dump());
    EXPECT_EQ(read(file(1)), "{broken");

    // The label "mainx" shows that the window label is matched whole and not by its beginning. A
    // refused call still counts as handled.
    for (const char* label : {"timer-toast", "settings", "mainx"}) {
        SCOPED_TRACE(label);
        auto refused = a.call_from(label, "keep_unreadable_drawings", json{{"text", "{other"}});
        EXPECT_TRUE(refused.handled);
        EXPECT_EQ(refused.error(), std::string("keep_unreadable_drawings not allowed for window `") + label + "`");
    }
    a.fake->set_data_dir(std::nullopt);
    EXPECT_EQ(a.call("keep_unreadable_drawings", json{{"text", "{x"}}).error(), "unknown path");
    // Neither the three refused calls nor the one without a data folder may add a file.
    EXPECT_EQ(names(), std::vector<std::string>{"unreadable-drawings-1.json"});
}

}  // namespace
}  // namespace inkveil
