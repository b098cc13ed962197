#include <cstdlib>
#include <cstring>

#include "shell/shell.hpp"

int main() {
    inkveil::RunOptions options;
#ifdef INKVEIL_TEST_BUILD
    // Test builds only: make the context build fail, to check the start-up failure path.
    if (const char* v = std::getenv("INKVEIL_TEST_FAIL_CONTEXT"); v && std::strcmp(v, "1") == 0)
        options.fail_context = true;
    // Test builds only: the update check asks a local server (the backend's
    // test build passes the same address to the pages and trusts its
    // certificate).
    if (const char* v = std::getenv("INKVEIL_TEST_UPDATE_URL"); v && *v) options.update_url_override = v;
#endif
    return inkveil::run_application(options);
}
