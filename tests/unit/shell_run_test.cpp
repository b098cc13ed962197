// Start-up: the plugins and callbacks handed to the platform, and the context
// thread's failure path.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.hpp"
#include "shell/shell.hpp"

namespace inkveil {
namespace {

using platform::Plugin;

TEST(ShellRun, ContextFailureIsOneLineAndExit101) {
    ::testing::internal::CaptureStderr();
    RunOptions options;
    options.fail_context = true;
    const int code = run_application(options);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("generated application context"), std::string::npos) << err;
}

TEST(ShellRun, HandsBuilderAndContextToThePlatform) {
    ::testing::internal::CaptureStderr();
    const int code = run_application();  // the fake platform has no event loop and comes back
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    EXPECT_NE(err.find("no event loop"), std::string::npos) << err;

    auto run = platform::fake::last_run();
    EXPECT_EQ(run.plugins,
              (std::vector<Plugin>{Plugin::Opener, Plugin::GlobalShortcut, Plugin::Dialog, Plugin::Notification}));
    EXPECT_TRUE(run.had_setup);
    EXPECT_TRUE(run.had_dispatch);
    EXPECT_EQ(run.window_labels, std::vector<std::string>{"main"});
    ASSERT_TRUE(run.app);
    EXPECT_TRUE(run.app->tray());  // setup ran on the built application
    run.app->release_handlers();
}

}  // namespace
}  // namespace inkveil
