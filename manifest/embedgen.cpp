// inkveil-embedgen <web-output-dir> <blob-out> <table-cpp-out> <asm-out>
//
// Stores every file of the front end's build output Brotli-compressed in one
// blob (linked in through an assembler .incbin, so no giant array literal ever
// reaches the C++ compiler) and writes the small table that indexes it, with
// the script hashes the content-security policy needs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manifest/codec.hpp"

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string key;
    fs::path path;
    std::string content;
    std::vector<std::uint8_t> stored;
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Formats whose content is already compressed gain nothing from the slow
// qualities; a fast pass still stores them as Brotli streams like the rest.
int quality_for(const Entry& e) {
    for (auto ext : {".woff2", ".woff", ".png", ".jpg", ".jpeg", ".gif", ".webp", ".gz", ".br", ".zip"}) {
        if (e.key.ends_with(ext)) return 4;
    }
    return e.content.size() > (4u << 20) ? 9 : 11;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Hashes of the inline scripts of an HTML page (script elements without src).
std::vector<std::string> inline_script_hashes(const std::string& html) {
    std::vector<std::string> hashes;
    const std::string text = lower(html);
    std::size_t pos = 0;
    while ((pos = text.find("<script", pos)) != std::string::npos) {
        std::size_t tag_end = text.find('>', pos);
        if (tag_end == std::string::npos) break;
        std::string tag = text.substr(pos, tag_end - pos);
        std::size_t close = text.find("</script", tag_end);
        if (close == std::string::npos) break;
        bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                       tag.find("\nsrc=") != std::string::npos;
        if (!has_src) hashes.push_back(manifest::script_hash(std::string_view(html).substr(tag_end + 1, close - tag_end - 1)));
        pos = close;
    }
    return hashes;
}

// A C++ string literal with an explicit length, safe for any bytes.
std::string literal(std::string_view s) {
    std::string out = "std::string_view(\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\", " + std::to_string(s.size()) + ")";
}

std::string asm_string(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: inkveil-embedgen <web-output-dir> <blob-out> <table-cpp-out> <asm-out>\n";
        return 2;
    }
    const fs::path dist = argv[1], blob_out = argv[2], cpp_out = argv[3], asm_out = argv[4];
    auto started = std::chrono::steady_clock::now();
    try {
        if (!fs::is_directory(dist)) throw std::runtime_error("no web output folder at " + dist.string());
        std::vector<Entry> entries;
        for (const auto& item : fs::recursive_directory_iterator(dist)) {
            if (!item.is_regular_file()) continue;
            std::string rel = fs::relative(item.path(), dist).generic_string();
            entries.push_back({"/" + rel, item.path(), {}, {}});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        if (entries.empty()) throw std::runtime_error("the web output folder " + dist.string() + " is empty");

        for (auto& e : entries) e.content = read_file(e.path);

        // Largest first, so one big file does not end the run alone.
        std::vector<Entry*> order;
        for (auto& e : entries) order.push_back(&e);
        std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->content.size() > b->content.size(); });
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::string failure;
        std::mutex failure_mutex;
        unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (std::size_t i; (i = next++) < order.size() && !failed;) {
                    try {
                        order[i]->stored = manifest::brotli_compress(order[i]->content, quality_for(*order[i]));
                    } catch (const std::exception& ex) {
                        std::lock_guard lock(failure_mutex);
                        failure = order[i]->key + ": " + ex.what();
                        failed = true;
                    }
                }
            });
        }
        for (auto& t : pool) t.join();
        if (failed) throw std::runtime_error(failure);

        std::string blob;
        std::ostringstream files, hashes, pages;
        std::size_t unpacked = 0, script_count = 0;
        for (const auto& e : entries) {
            files << "    {" << literal(e.key) << ", " << blob.size() << "u, " << e.stored.size() << "u},\n";
            blob.append(reinterpret_cast<const char*>(e.stored.data()), e.stored.size());
            unpacked += e.content.size();
            if (e.key.ends_with(".js")) {
                hashes << "    " << literal(manifest::script_hash(e.content)) << ",\n";
                ++script_count;
            }
        }
        std::size_t page_count = 0;
        std::ostringstream page_lists;
        for (const auto& e : entries) {
            if (!e.key.ends_with(".html")) continue;
            auto inline_hashes = inline_script_hashes(e.content);
            std::string name = "kPage" + std::to_string(page_count);
            page_lists << "const std::string_view " << name << "[] = {";
            for (const auto& h : inline_hashes) page_lists << literal(h) << ", ";
            page_lists << "std::string_view()};\n";
            pages << "    {" << literal(e.key) << ", " << name << ", " << inline_hashes.size() << "u},\n";
            ++page_count;
        }

        std::ostringstream cpp;
        cpp << "// Generated by inkveil-embedgen from the web build output. Do not edit.\n"
            << "#include \"manifest/embedded_table.hpp\"\n\n"
            << "extern \"C\" const std::uint8_t inkveil_assets_blob[];\n\n"
            << "namespace {\n"
            << "using namespace manifest;\n"
            << "const EmbeddedEntry kFiles[] = {\n" << files.str() << "};\n"
            << "const std::string_view kScriptHashes[] = {\n" << hashes.str() << "    std::string_view()};\n"
            << page_lists.str()
            << "const PageHashes kPages[] = {\n" << pages.str() << "    {std::string_view(), nullptr, 0u}};\n"
            << "const EmbeddedTable kTable = {inkveil_assets_blob, " << blob.size() << "u, kFiles, "
            << entries.size() << "u, kScriptHashes, " << script_count << "u, kPages, " << page_count << "u};\n"
            << "}  // namespace\n\n"
            << "const manifest::EmbeddedTable& manifest::built_embedded_table() { return kTable; }\n";

        std::ostringstream s;
        s << "/* Generated by inkveil-embedgen. Do not edit. */\n"
          << "    .section .rodata.inkveil_assets,\"a\",@progbits\n"
          << "    .balign 64\n"
          << "    .globl inkveil_assets_blob\n"
          << "    .type inkveil_assets_blob, @object\n"
          << "inkveil_assets_blob:\n"
          << "    .incbin \"" << asm_string(fs::absolute(blob_out).string()) << "\"\n"
          << "    .size inkveil_assets_blob, . - inkveil_assets_blob\n"
          << "    .byte 0\n"  // keeps the symbol valid when the blob is empty
          << "    .section .note.GNU-stack,\"\",@progbits\n";

        write_file(blob_out, blob);
        write_file(cpp_out, cpp.str());
        write_file(asm_out, s.str());

        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << "embedded " << entries.size() << " files, " << script_count << " script hashes: " << unpacked
                  << " bytes stored as " << blob.size() << " in " << seconds << " s\n";
    } catch (const std::exception& ex) {
        std::cerr << "inkveil-embedgen: " << ex.what() << "\n";
        return 1;
    }
    return 0;
}
