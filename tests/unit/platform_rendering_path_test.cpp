// The choice of WebKit's rendering path: the CPU wherever OpenGL is Mesa's
// software rasteriser, the GPU where there is one, and the user's own
// WebKit variable above both.
#include <gtest/gtest.h>

#include "platform/linux/rendering_path.hpp"

namespace platform::gtk {
namespace {

constexpr auto gpu = RenderingPath::accelerated;
constexpr auto cpu = RenderingPath::cpu;
const std::optional<std::string> unset;

TEST(RenderingPath, FollowsTheGpuTheSoftwareSwitchesAndTheUsersChoice) {
    struct Case {
        RenderingFacts facts;
        RenderingPath path;
    } cases[] = {
        // A render node is a GPU; without one Mesa renders in software.
        {{unset, unset, unset, true}, gpu},
        {{unset, unset, unset, false}, cpu},
        // Mesa told to render in software despite the GPU (Mesa's booleans).
        {{unset, "1", unset, true}, cpu},
        {{unset, "true", unset, true}, cpu},
        {{unset, "YES", unset, true}, cpu},
        {{unset, "0", unset, true}, gpu},
        {{unset, "no", unset, true}, gpu},
        {{unset, "", unset, true}, gpu},
        {{unset, unset, "llvmpipe", true}, cpu},
        {{unset, unset, "softpipe", true}, cpu},
        {{unset, unset, "zink", true}, gpu},
        // WebKit's variable set by the user wins either way ("0" is off,
        // any other value on, as WebKit reads it).
        {{"0", unset, unset, false}, gpu},
        {{"0", "1", "llvmpipe", false}, gpu},
        {{"1", unset, unset, true}, cpu},
        {{"", unset, unset, true}, cpu},
    };
    for (const auto& c : cases) {
        const auto& f = c.facts;
        EXPECT_EQ(choose_rendering_path(f), c.path)
            << "webkit=" << f.webkit_cpu_rendering.value_or("(unset)")
            << " libgl=" << f.libgl_always_software.value_or("(unset)")
            << " gallium=" << f.gallium_driver.value_or("(unset)") << " render_node=" << f.render_node;
    }
}

}  // namespace
}  // namespace platform::gtk
