// Time to answer a page request from the embedded table: the start page's
// script, the overlay page's chunk and a font, through serve_embedded_file as the scheme handler calls
// it (key lookup, Brotli decoding, content type). Prints one line per file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "manifest/config.hpp"
#include "manifest/embedded.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The module script the start page loads.
std::string page_script(const manifest::EmbeddedFiles& files) {
    auto index = files.read("/index.html");
    if (!index) return {};
    const std::string html(index->begin(), index->end());
    const auto src = html.find("src=\"/assets/");
    if (src == std::string::npos) return {};
    const auto start = src + 5;
    return html.substr(start, html.find('"', start) - start);
}

// The largest file under `prefix` with that extension (for fonts, the worst
// case of those a page loads there).
std::string largest_file(const manifest::EmbeddedFiles& files, std::string_view prefix, std::string_view extension) {
    const auto& t = files.table();
    std::string best;
    std::size_t best_size = 0;
    for (std::size_t i = 0; i < t.file_count; ++i) {
        std::string_view key = t.files[i].key;
        if (key.starts_with(prefix) && key.ends_with(extension) && t.files[i].size > best_size) {
            best = std::string(key);
            best_size = t.files[i].size;
        }
    }
    return best;
}

void measure(const manifest::EmbeddedFiles& files, const std::string& what, const std::string& key, int runs) {
    if (key.empty()) {
        std::printf("%-12s not found in the table\n", what.c_str());
        return;
    }
    std::vector<double> ms;
    std::size_t bytes = 0;
    std::string type;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        auto r = manifest::serve_embedded_file(files, "default-src 'self'", key);
        const auto t1 = Clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        bytes = r.body.size();
        type = r.content_type;
    }
    std::sort(ms.begin(), ms.end());
    std::size_t stored = 0;
    const auto& t = files.table();
    for (std::size_t i = 0; i < t.file_count; ++i)
        if (t.files[i].key == key) stored = t.files[i].size;
    std::printf("%-12s %-48s %8zu B stored, %8zu B served (%s): median %.3f ms, min %.3f ms, max %.3f ms over %d runs\n",
                what.c_str(), key.c_str(), stored, bytes, type.c_str(), ms[ms.size() / 2], ms.front(), ms.back(), runs);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const manifest::EmbeddedFiles files(manifest::built_embedded_table());
    if (auto s = files.validate(); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 1;
    }
    measure(files, "page script", page_script(files), runs);
    measure(files, "overlay page", largest_file(files, "/assets/overlay-", ".js"), runs);
    measure(files, "font", largest_file(files, "/fonts/Excalifont/", ".woff2"), runs);
    measure(files, "font (largest)", largest_file(files, "/fonts/", ".woff2"), runs);
    return 0;
}
