// clock_probe long|short: makes one wait of each kind the time interposer
// shortens. "long" waits seconds (run it only with a large XCU_TIME_SCALE),
// "short" about 2 ms in all.
#include <poll.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "short") == 0) {
        usleep(1000);
        poll(nullptr, 0, 1);
        return 0;
    }
    sleep(2);
    usleep(300000);
    timespec ns{1, 0};
    nanosleep(&ns, nullptr);
    timespec half{0, 500000000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &half, nullptr);
    poll(nullptr, 0, 5000);
    timeval tv{1, 0};
    select(0, nullptr, nullptr, nullptr, &tv);
    timespec two{2, 0};
    ppoll(nullptr, 0, &two, nullptr);
    return 0;
}
