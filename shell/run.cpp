/*
 * Assembles the application and runs it: plug-ins and the setup, dispatch and reopen callbacks go
 * into a builder, a helper thread makes the context, and both are handed to the event loop. The
 * job object sits on the main thread's stack, carrying the options in and the result out. Joining
 * the helper before reading that result lets the two threads share it without a lock. Once the
 * loop or an earlier step returns, a line goes to stderr and the exit code is 101.
 */
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "manifest/context.hpp"
#include "shell/shell.hpp"

namespace inkveil {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFailureExit = 101;

void write_line(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

struct ContextJob {
    bool fail_on_purpose = false;
    std::string update_url_override;
    std::optional<platform::Result<platform::AppContext>> result;
};

void* build_context(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    // Linux allows 15 characters plus the terminator for a thread name, and this one uses all 15;
    // a longer name would be refused.
    pthread_setname_np(pthread_self(), "gen-app-context");
    // An exception leaving a thread's start routine would terminate the process, so it becomes a
    // failed result for the main thread to print.
    try {
        manifest::ContextOptions options;
        options.fail_on_purpose = job->fail_on_purpose;
        options.update_url_override = job->update_url_override;
        job->result.emplace(::run_context_builder(options));
    } catch (const std::exception& e) {
        job->result.emplace(platform::fail(e.what()));
    } catch (...) {
        job->result.emplace(platform::fail("unknown failure"));
    }
    return nullptr;
}

}  // namespace

int run_application(RunOptions options) {
    auto builder = platform::new_app_builder();
    platform::add_plugin(builder, platform::Plugin::Opener);
    platform::add_plugin(builder, platform::Plugin::GlobalShortcut);
    platform::add_plugin(builder, platform::Plugin::Dialog);
    platform::add_plugin(builder, platform::Plugin::Notification);
    builder.setup = &setup_application_shim;
    builder.dispatch = &dispatch_command_shim;
    builder.reopen = &on_second_start;

    // The context is built on a thread of its own with a large stack, the
    // main thread waiting for it.
    ContextJob job;
    job.fail_on_purpose = options.fail_context;
    job.update_url_override = options.update_url_override;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // These calls return the error number instead of setting errno, so err can go straight to
    // strerror.
    int err = pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread{};
    if (err == 0) err = pthread_create(&thread, &attr, &build_context, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        write_line("unable to create thread with 8MiB stack: " + std::string(std::strerror(err)) + " (os error " +
                   std::to_string(err) + ")");
        return kFailureExit;
    }
    pthread_join(thread, nullptr);

    if (!job.result || !*job.result) {
        write_line("the generated application context failed during its creation: " +
                   (job.result ? job.result->error() : std::string("no result")));
        return kFailureExit;
    }

    auto status = platform::build_and_run_app(std::move(builder), std::move(job.result->value()));
    write_line("error while running the application: " +
               (status ? std::string("the event loop ended unexpectedly") : status.error()));
    return kFailureExit;
}

}  // namespace inkveil
