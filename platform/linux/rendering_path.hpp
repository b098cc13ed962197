// How WebKit paints: on the GPU, or on the CPU where OpenGL is only Mesa's
// software rasteriser. Chosen once, before the first WebKit call, since the
// web process reads its rendering variables when it starts.
#pragma once

#include <optional>
#include <string>

namespace platform::gtk {

enum class RenderingPath {
    accelerated,  // WebKit's defaults: layers and canvases painted with OpenGL
    cpu,          // layers and canvases painted on the CPU; only compositing uses OpenGL
};

// What the choice depends on: the variables as the user's environment has
// them (unset: nullopt), and whether the machine has a GPU render node.
struct RenderingFacts {
    std::optional<std::string> webkit_cpu_rendering;  // WEBKIT_SKIA_ENABLE_CPU_RENDERING
    std::optional<std::string> libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE
    std::optional<std::string> gallium_driver;         // GALLIUM_DRIVER
    bool render_node = false;                          // a /dev/dri/renderD* device
};

[[nodiscard]] RenderingPath choose_rendering_path(const RenderingFacts& facts);

// The facts of this process and machine.
[[nodiscard]] RenderingFacts read_rendering_facts();

// Chooses the path and sets the environment the web process starts with.
// Call while the process has a single thread (setenv).
[[nodiscard]] RenderingPath apply_rendering_path(const RenderingFacts& facts);

}  // namespace platform::gtk
