// Raw HTTP over loopback for tests that send what no client library would:
// a connection, bytes written as given, and what comes back within a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::test {

class RawConnection {
   public:
    explicit RawConnection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0)
            close(fd_);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // What arrives until the server closes or nothing more comes for quiet_ms.
    std::string receive(int quiet_ms = 500) {
        std::string out;
        char buf[65536];
        for (ssize_t n; (n = read_some(buf, sizeof buf, quiet_ms)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
    // One whole answer (headers and the body its Content-Length gives), or
    // what came before the server closed or went quiet for quiet_ms.
    std::string receive_answer(int quiet_ms = 2000) {
        std::string out;
        char c;
        while (out.find("\r\n\r\n") == std::string::npos && read_some(&c, 1, quiet_ms) == 1)
            out += c;
        size_t at = out.find("Content-Length: ");
        size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
        std::string body(length, '\0');
        size_t got = 0;
        while (got < length) {
            ssize_t n = read_some(body.data() + got, length - got, quiet_ms);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        return out + body.substr(0, got);
    }
    bool closed() const { return closed_; }

   private:
    ssize_t read_some(char *buf, size_t size, int quiet_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0)
            return 0;
        ssize_t n = ::recv(fd_, buf, size, 0);
        if (n <= 0)
            closed_ = true;
        return n;
    }

    int fd_ = -1;
    bool closed_ = false;
};

// The status codes of the answers in a stream of bytes, in order.
inline std::vector<int> statuses(const std::string &answers) {
    std::vector<int> out;
    for (size_t p = answers.find("HTTP/1.1 "); p != std::string::npos;
         p = answers.find("HTTP/1.1 ", p + 9))
        out.push_back(std::stoi(answers.substr(p + 9, 3)));
    return out;
}

// A POST /cimom request as bytes, with the given extra header lines.
inline std::string raw_post(const std::string &body, const std::string &headers,
                            const std::string &method = "EnumerateClassNames") {
    return "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/xml\r\n"
           "CIMOperation: MethodCall\r\nCIMMethod: " +
           method + "\r\nCIMObject: root/test\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace xcu::test
