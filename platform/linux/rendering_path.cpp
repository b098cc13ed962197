#include "platform/linux/rendering_path.hpp"

#include <strings.h>

#include <cstdlib>
#include <filesystem>

namespace platform::gtk {

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Mesa's reading of a boolean variable: anything but these words is false.
bool mesa_true(const std::optional<std::string>& value) {
    if (!value) return false;
    for (const char* word : {"1", "true", "y", "yes"})
        if (strcasecmp(value->c_str(), word) == 0) return true;
    return false;
}

}  // namespace

RenderingPath choose_rendering_path(const RenderingFacts& facts) {
    // WebKit's own variable, when the user set it, decides (WebKit reads any
    // value but "0" as "paint on the CPU").
    if (facts.webkit_cpu_rendering) return *facts.webkit_cpu_rendering == "0" ? RenderingPath::accelerated : RenderingPath::cpu;
    // Without a GPU, OpenGL is Mesa's software rasteriser, which is not safe
    // from several threads at once: a context reading pixels back walks the
    // other contexts' queued work while their threads free it. Accelerated
    // canvases, WebKit's painting threads and its compositors each draw with
    // a context of their own, so the page process crashed now and then.
    // Painting on the CPU leaves OpenGL to the compositors, and there it
    // also draws faster and takes less memory.
    if (mesa_true(facts.libgl_always_software)) return RenderingPath::cpu;
    if (facts.gallium_driver && (*facts.gallium_driver == "llvmpipe" || *facts.gallium_driver == "softpipe"))
        return RenderingPath::cpu;
    return facts.render_node ? RenderingPath::accelerated : RenderingPath::cpu;
}

RenderingFacts read_rendering_facts() {
    RenderingFacts facts{env("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), env("LIBGL_ALWAYS_SOFTWARE"), env("GALLIUM_DRIVER")};
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("renderD", 0) == 0) {
            facts.render_node = true;
            break;
        }
    }
    return facts;
}

RenderingPath apply_rendering_path(const RenderingFacts& facts) {
    const RenderingPath path = choose_rendering_path(facts);
    if (path == RenderingPath::cpu) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    return path;
}

}  // namespace platform::gtk
