#include <cstdlib>
#include <cstring>

#include "shell/shell.hpp"

int main() {
    inkveil::RunOptions options;
#ifdef INKVEIL_TEST_BUILD
    // Test builds only: make the context build fail, to check the start-up failure path.
    if (const char* v = std::getenv("INKVEIL_TEST_FAIL_CONTEXT"); v && std::strcmp(v, "1") == 0)
        options.fail_context = true;
#endif
    return inkveil::run_application(options);
}
