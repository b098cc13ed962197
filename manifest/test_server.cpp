// inkveil-test-server <port>: serves the embedded front end on 127.0.0.1 for
// the browser tests, through the same code and policy as the program. As in
// the program's test build, INKVEIL_TEST_UPDATE_URL names the update address
// the pages may connect to.
// Blocking HTTP/1.1, one thread per connection, one request per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "manifest/config.hpp"
#include "manifest/embedded.hpp"

namespace {

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a connection closed by
// the peer into an error return; without it SIGPIPE would end the whole server.
bool send_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Content-Length gives the body's size even when with_body is false, so HEAD gets the same headers
// as GET. If the head cannot be sent, the body is not tried.
void respond(int fd, int status, std::string_view reason, const platform::ServeResponse& r, bool with_body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    head += "Content-Type: " + r.content_type + "\r\n";
    if (r.content_security_policy) head += "Content-Security-Policy: " + *r.content_security_policy + "\r\n";
    head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (send_all(fd, head.data(), head.size()) && with_body) send_all(fd, r.body.data(), r.body.size());
}

void plain(int fd, int status, std::string_view reason) {
    platform::ServeResponse r;
    r.content_type = "text/plain";
    r.body.assign(reason.begin(), reason.end());
    respond(fd, status, reason, r, true);
}

// Takes over fd and closes it at the end, after any of the answers.
void handle(int fd, const manifest::EmbeddedFiles& files, const std::string& csp) {
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the headers; nothing uses a request body. The 64 KiB
    // limit is tested before each read, so the text can pass it by up to 4095 bytes. If the peer
    // stops early, whatever arrived is still parsed.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, std::size_t(n));
    }
    std::size_t line_end = request.find("\r\n");
    std::size_t sp1 = request.find(' ');
    std::size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
    // Both spaces must lie within the first line. In "GET /a.css HTTP/1.1" they are at 3 and 10,
    // which gives the target "/a.css".
    if (line_end == std::string::npos || sp2 == std::string::npos || sp2 > line_end) {
        plain(fd, 400, "Bad Request");
    } else {
        std::string method = request.substr(0, sp1);
        std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
        if (method != "GET" && method != "HEAD") {
            plain(fd, 405, "Method Not Allowed");
        } else {
            // Drops the query and fragment, so "/a.js?v=2" looks up "/a.js". With neither present,
            // substr keeps the whole target.
            std::string path = target.substr(0, target.find_first_of("?#"));
            auto r = manifest::serve_embedded_file(files, csp, path);
            respond(fd, r.status, r.status == 200 ? "OK" : "Internal Server Error", r, method == "GET");
        }
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace

// Exits with 2 for a bad argument or environment variable and with 1 when the embedded files or
// the socket fail.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: inkveil-test-server <port>\n";
        return 2;
    }
    char* end = nullptr;
    long port = std::strtol(argv[1], &end, 10);
    // An empty argument needs its own test, since strtol then stops at the terminator and looks
    // successful. Text such as "80x" leaves *end set, and an overflowing number comes back as a
    // limit of long, outside the port range.
    if (*argv[1] == '\0' || *end != '\0' || port < 0 || port > 65535) {
        std::cerr << "inkveil-test-server: invalid port " << argv[1] << "\n";
        return 2;
    }

    manifest::EmbeddedFiles files(manifest::built_embedded_table());
    if (auto valid = files.validate(); !valid) {
        std::cerr << "inkveil-test-server: " << valid.error() << "\n";
        return 1;
    }
    std::string csp = manifest::content_security_policy();
    // An empty variable counts as unset. Otherwise just the address's origin goes into the policy.
    if (const char* url = std::getenv("INKVEIL_TEST_UPDATE_URL"); url && *url) {
        auto origin = manifest::https_origin_of(url);
        if (!origin) {
            std::cerr << "inkveil-test-server: INKVEIL_TEST_UPDATE_URL is not an https:// address: " << url << "\n";
            return 2;
        }
        csp = manifest::content_security_policy(*origin);
    }

    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    // Binds to loopback, so other machines cannot connect.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 64) != 0) {
        std::cerr << "inkveil-test-server: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);  // port 0 picks a free one
    // Printed once the socket is listening, so whoever reads this line can connect at once. endl
    // flushes it, which matters when the output is a pipe.
    std::cout << "listening " << ntohs(addr.sin_port) << std::endl;

    while (true) {
        int fd = ::accept(server, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) continue;
            std::cerr << "inkveil-test-server: accept: " << std::strerror(errno) << "\n";
            return 1;
        }
        // std::thread copies files and csp for each connection, and handle's references bind to
        // those copies, so the detached thread does not depend on main's variables.
        std::thread(handle, fd, files, csp).detach();
    }
}
