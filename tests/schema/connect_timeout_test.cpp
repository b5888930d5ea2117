// The 600-second connection time-out on an injected clock: the XCU's port
// takes no more connections (its listen queue is full), and the monotonic
// clock that libcurl reads moves on by seconds at every reading, so the
// request gives up after 600 of them and not before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "xcu/strcopy.h"
#include "xcuschema/get_class_data.h"

namespace {

// Seconds added to the monotonic clocks, and how much every reading adds.
std::atomic<long> skew{0};
std::atomic<long> step{0};

long monotonic_seconds() {
    timespec ts{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + skew.load();
}

}  // namespace

// Takes the C library's place for the whole test program (libcurl included).
extern "C" int clock_gettime(clockid_t id, timespec *ts) {
    const long r = syscall(SYS_clock_gettime, id, ts);
    if (r == 0 && (id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW)) {
        ts->tv_sec += skew.fetch_add(step.load()) + step.load();
    }
    return static_cast<int>(r);
}

namespace {

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

TEST(ConnectTimeout, GivesUpAfter600Seconds) {
    // A listener with a backlog of none and one connection waiting in it:
    // the kernel drops the next handshake, which then stays pending.
    Socket listener{socket(AF_INET, SOCK_STREAM, 0)};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener.fd, 0), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    Socket waiting{socket(AF_INET, SOCK_STREAM, 0)};
    ASSERT_EQ(connect(waiting.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    xcu_strcopy(xcu_addr, sizeof xcu_addr, "127.0.0.1");
    xcu_strcopy(xcu_port, sizeof xcu_port, std::to_string(ntohs(addr.sin_port)).c_str());
    xcu_strcopy(xcu_schema, sizeof xcu_schema, "http");
    node_table table{};
    class_request req{};
    ASSERT_EQ(init_connection(&table, &req), 0);
    ASSERT_EQ(gen_request(&req, "GetClass", "root/cimv2"), 0);
    add_payload(&req, "<CIM/>", 7);
    const long before = monotonic_seconds();
    step = 20;
    const int rc = get_response(&req);
    step = 0;
    const long waited = monotonic_seconds() - before;
    free_con(&req);
    // A time-out, not the kernel's own end of the handshake, and only once the
    // clock has passed 600 seconds (readings between two checks add some).
    EXPECT_EQ(rc, CURLE_OPERATION_TIMEDOUT);
    EXPECT_GE(waited, XCU_CONNECT_TIMEOUT_SECONDS);
    EXPECT_LT(waited, 2 * XCU_CONNECT_TIMEOUT_SECONDS);
}

}  // namespace
