// The IPMI fake: a registry of fake devices and the interposed open, ioctl and
// close that serve them the way the Linux IPMI driver serves /dev/ipmiN.
//
// Every fake descriptor is a real non-blocking eventfd in semaphore mode whose
// counter equals the number of messages waiting in that descriptor's queue, so
// poll() reports it readable exactly while a message waits.
#include "ipmi_fake.h"
#include "ipmi_fake_internal.h"

#include <dlfcn.h>
#include <pthread.h>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>

// The interposed functions are the only names a preload library exports.
#define XCU_INTERPOSED extern "C" __attribute__((visibility("default")))

// Fortified entry points of glibc, declared only under _FORTIFY_SOURCE.
XCU_INTERPOSED int __open_2(const char *path, int flags);
XCU_INTERPOSED int __open64_2(const char *path, int flags);
XCU_INTERPOSED int __openat_2(int dirfd, const char *path, int flags);
XCU_INTERPOSED int __openat64_2(int dirfd, const char *path, int flags);

namespace xcu::testbed::ipmi_fake {
namespace {

// The request numbers of the IPMI driver. The ones of <linux/ipmi.h> carry the
// size of this machine's records; the host's driver also takes the numbers
// sized for 32-bit records (0x8014690D, 0xC018690B, 0xC018690C) with the same
// native records, and the product uses those.
constexpr unsigned kSendSmall = 0x8014690Du;
constexpr unsigned kRecvTruncSmall = 0xC018690Bu;
constexpr unsigned kRecvSmall = 0xC018690Cu;

bool is_send(unsigned r) { return r == unsigned(IPMICTL_SEND_COMMAND) || r == kSendSmall; }
bool is_recv_trunc(unsigned r) {
    return r == unsigned(IPMICTL_RECEIVE_MSG_TRUNC) || r == kRecvTruncSmall;
}
bool is_recv(unsigned r) { return r == unsigned(IPMICTL_RECEIVE_MSG) || r == kRecvSmall; }

// One message in a descriptor's queue, as the driver keeps it.
struct Message {
    int recv_type = IPMI_RESPONSE_RECV_TYPE;
    std::vector<uint8_t> addr;  // the address record, of its natural length
    long msgid = 0;
    uint8_t netfn = 0;
    uint8_t cmd = 0;
    std::vector<uint8_t> data;
};

// Length of the address record of an address type, as the driver copies it out.
size_t addr_length(int addr_type) {
    switch (addr_type) {
        case IPMI_IPMB_ADDR_TYPE:
        case IPMI_IPMB_BROADCAST_ADDR_TYPE:
            return sizeof(ipmi_ipmb_addr);
        case IPMI_LAN_ADDR_TYPE:
            return sizeof(ipmi_lan_addr);
        default:
            return sizeof(ipmi_system_interface_addr);
    }
}

template <class T>
std::vector<uint8_t> record_bytes(const T &rec) {
    std::vector<uint8_t> out(sizeof rec);
    std::memcpy(out.data(), &rec, sizeof rec);
    return out;
}

// The address of a message answering `req` when only its fields are known.
std::vector<uint8_t> address_of(const Request &req) {
    switch (req.addr_type) {
        case IPMI_IPMB_ADDR_TYPE:
        case IPMI_IPMB_BROADCAST_ADDR_TYPE: {
            ipmi_ipmb_addr a{};
            a.addr_type = req.addr_type;
            a.channel = short(req.channel);
            a.slave_addr = 0x20;
            a.lun = static_cast<unsigned char>(req.lun);
            return record_bytes(a);
        }
        case IPMI_LAN_ADDR_TYPE: {
            ipmi_lan_addr a{};
            a.addr_type = req.addr_type;
            a.channel = short(req.channel);
            a.lun = static_cast<unsigned char>(req.lun);
            return record_bytes(a);
        }
        default: {
            ipmi_system_interface_addr a{};
            a.addr_type = req.addr_type == 0 ? IPMI_SYSTEM_INTERFACE_ADDR_TYPE : req.addr_type;
            a.channel = short(req.addr_type == 0 ? IPMI_BMC_CHANNEL : req.channel);
            a.lun = static_cast<unsigned char>(req.lun);
            return record_bytes(a);
        }
    }
}

Message message_for(const Response &r, const Request &req, std::vector<uint8_t> addr) {
    Message m;
    m.recv_type = r.recv_type;
    m.addr = std::move(addr);
    m.msgid = req.msgid;
    m.netfn = uint8_t(r.netfn < 0 ? (req.netfn | 1) : r.netfn);
    m.cmd = uint8_t(r.cmd < 0 ? req.cmd : r.cmd);
    m.data = r.bytes;
    return m;
}

class FakeDevice;

struct OpenFile {
    std::shared_ptr<FakeDevice> device;
    std::deque<Message> queue;
    // Identity of the file behind the number, to notice the number reused
    // for another file behind our back (dup2, fclose of an fdopen). All
    // eventfds share one inode, so only other kinds of file are noticed.
    dev_t st_dev = 0;
    ino_t st_ino = 0;
    uint64_t seq = 0;  // order of opening
};

// Everything of the fake, guarded by one mutex. Recursive, so that a responder
// or a test hook may inspect a device while a request is being served.
struct Registry {
    std::recursive_mutex mu;
    std::map<std::string, std::shared_ptr<FakeDevice>> devices;
    std::map<int, OpenFile> files;
    uint64_t next_seq = 0;
    // Copies of the sizes, read without the lock: while there is no device
    // every open passes straight through, while there is no fake descriptor
    // every ioctl and close.
    std::atomic<size_t> device_count{0};
    std::atomic<size_t> file_count{0};

    void recount() {
        device_count = devices.size();
        file_count = files.size();
    }
};

// Never destroyed: the interposed functions run until the very end of the
// process. The lock is held across fork() so that the child never inherits it
// taken by a thread that does not exist there. The child gets a fresh lock:
// a recursive lock belongs to the parent's thread ID and the child's thread
// could not release it.
Registry &registry() {
    static Registry *r = [] {
        auto *reg = new Registry;
        pthread_atfork([] { registry().mu.lock(); }, [] { registry().mu.unlock(); },
                       [] { new (&registry().mu) std::recursive_mutex; });
        return reg;
    }();
    return *r;
}

void signal_one(int fd) { eventfd_write(fd, 1); }
void consume_one(int fd) {
    eventfd_t v = 0;
    eventfd_read(fd, &v);
}

class FakeDevice final : public Device, public std::enable_shared_from_this<FakeDevice> {
   public:
    void set_responder(Responder r) override {
        std::lock_guard lock(registry().mu);
        responder_ = std::move(r);
    }
    void script(std::optional<Response> r) override {
        std::lock_guard lock(registry().mu);
        scripted_.push_back(std::move(r));
    }
    void queue_now(Response r, const Request &as_answer_to) override {
        Registry &reg = registry();
        std::lock_guard lock(reg.mu);
        Message m = message_for(r, as_answer_to, address_of(as_answer_to));
        OpenFile *newest = nullptr;
        int newest_fd = -1;
        for (auto &[fd, f] : reg.files) {
            if (f.device.get() == this && (!newest || f.seq > newest->seq)) {
                newest = &f;
                newest_fd = fd;
            }
        }
        if (newest) {
            newest->queue.push_back(std::move(m));
            signal_one(newest_fd);
        } else {
            pending_.push_back(std::move(m));
        }
    }
    void refuse_sends(int n) override {
        std::lock_guard lock(registry().mu);
        refuse_sends_ = n;
    }
    void refuse_fetches(int n) override {
        std::lock_guard lock(registry().mu);
        refuse_fetches_ = n;
    }
    std::vector<Request> received() const override {
        std::lock_guard lock(registry().mu);
        return received_;
    }
    int fetch_attempts() const override {
        std::lock_guard lock(registry().mu);
        return fetch_attempts_;
    }

    // The rest is called with the registry locked.

    // Moves the messages waiting for the next open into a new descriptor's queue.
    void hand_pending_to(OpenFile &f, int fd) {
        while (!pending_.empty()) {
            f.queue.push_back(std::move(pending_.front()));
            pending_.pop_front();
            signal_one(fd);
        }
    }

    // Returns 0 or the errno of a refused submission; the answer, if any, is queued.
    int submit(OpenFile &f, int fd, const Request &req, std::vector<uint8_t> addr) {
        received_.push_back(req);
        if (refuse_sends_ > 0) {
            --refuse_sends_;
            return EIO;
        }
        std::optional<Response> answer;
        if (!scripted_.empty()) {
            answer = std::move(scripted_.front());
            scripted_.pop_front();
        } else if (responder_) {
            answer = responder_(req);
        }
        if (answer) {
            f.queue.push_back(message_for(*answer, req, std::move(addr)));
            signal_one(fd);
        }
        return 0;
    }

    // Counts a fetch attempt; true when it is to be refused.
    bool refuse_fetch() {
        ++fetch_attempts_;
        if (refuse_fetches_ < 0) {
            return true;
        }
        if (refuse_fetches_ > 0) {
            --refuse_fetches_;
            return true;
        }
        return false;
    }

   private:
    Responder responder_;
    std::deque<std::optional<Response>> scripted_;
    std::deque<Message> pending_;
    int refuse_sends_ = 0;
    int refuse_fetches_ = 0;
    std::vector<Request> received_;
    int fetch_attempts_ = 0;
};

// The functions the fake stands in front of, looked up once.
template <class F>
F next_fn(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using open2_fn = int (*)(const char *, int);
using openat2_fn = int (*)(int, const char *, int);
using close_fn = int (*)(int);
using ioctl_fn = int (*)(int, unsigned long, ...);

bool takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Serves open() of a registered path: returns the new descriptor, -1 with errno
// set, or -2 when the path is not ours.
int fake_open(const char *path, int flags) {
    if (path == nullptr) {
        return -2;
    }
#ifdef XCU_IPMI_PRELOAD
    detail::preload_first_use(path);
#endif
    Registry &reg = registry();
    if (reg.device_count.load() == 0) {
        return -2;
    }
    try {
        std::lock_guard lock(reg.mu);
        auto it = reg.devices.find(path);
        if (it == reg.devices.end()) {
            return -2;
        }
        int efd_flags = EFD_NONBLOCK | EFD_SEMAPHORE | ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0);
        int fd = eventfd(0, efd_flags);
        if (fd < 0) {
            return -1;
        }
        struct stat st {};
        fstat(fd, &st);
        OpenFile &f = reg.files[fd];
        f = OpenFile{};
        f.device = it->second;
        f.st_dev = st.st_dev;
        f.st_ino = st.st_ino;
        f.seq = reg.next_seq++;
        it->second->hand_pending_to(f, fd);
        reg.recount();
        return fd;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

// The open descriptor entry of fd, or null; drops an entry whose number now
// belongs to another file.
OpenFile *find_file(Registry &reg, int fd) {
    auto it = reg.files.find(fd);
    if (it == reg.files.end()) {
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != it->second.st_dev || st.st_ino != it->second.st_ino) {
        reg.files.erase(it);
        reg.recount();
        return nullptr;
    }
    return &it->second;
}

int handle_send(OpenFile &f, int fd, const ipmi_req *req) {
    if (req == nullptr) {
        return EFAULT;
    }
    if (req->addr_len > sizeof(ipmi_addr)) {
        return EINVAL;
    }
    if (req->addr == nullptr) {
        return EFAULT;
    }
    ipmi_addr addr{};
    std::memcpy(&addr, req->addr, req->addr_len);
    // The driver's address check.
    if (req->addr_len < sizeof(ipmi_system_interface_addr)) {
        return EINVAL;
    }
    Request r;
    r.addr_type = addr.addr_type;
    r.channel = addr.channel;
    r.addr_len = req->addr_len;
    if (addr.addr_type == IPMI_SYSTEM_INTERFACE_ADDR_TYPE) {
        if (addr.channel != IPMI_BMC_CHANNEL) {
            return EINVAL;
        }
        r.lun = reinterpret_cast<const ipmi_system_interface_addr &>(addr).lun;
    } else if (addr.channel == IPMI_BMC_CHANNEL || addr.channel >= IPMI_NUM_CHANNELS ||
               addr.channel < 0) {
        return EINVAL;
    } else if (addr.addr_type == IPMI_IPMB_ADDR_TYPE ||
               addr.addr_type == IPMI_IPMB_BROADCAST_ADDR_TYPE) {
        if (req->addr_len < sizeof(ipmi_ipmb_addr)) {
            return EINVAL;
        }
        r.lun = reinterpret_cast<const ipmi_ipmb_addr &>(addr).lun;
    } else if (addr.addr_type == IPMI_LAN_ADDR_TYPE) {
        if (req->addr_len < sizeof(ipmi_lan_addr)) {
            return EINVAL;
        }
        r.lun = reinterpret_cast<const ipmi_lan_addr &>(addr).lun;
    } else {
        return EINVAL;
    }
    r.netfn = req->msg.netfn;
    r.cmd = req->msg.cmd;
    r.msgid = req->msgid;
    if (req->msg.data != nullptr) {
        if (req->msg.data_len > IPMI_MAX_MSG_LENGTH) {
            return EMSGSIZE;
        }
        r.data.assign(req->msg.data, req->msg.data + req->msg.data_len);
    }
    // What the message layer checks before the request goes out: a LUN of
    // two bits, and room for netfn and command in a system interface message.
    if (r.lun > 3) {
        return EINVAL;
    }
    if (addr.addr_type == IPMI_SYSTEM_INTERFACE_ADDR_TYPE &&
        r.data.size() + 2 > IPMI_MAX_MSG_LENGTH) {
        return EMSGSIZE;
    }
    std::vector<uint8_t> answer_addr(addr_length(addr.addr_type));
    std::memcpy(answer_addr.data(), &addr, answer_addr.size());
    return f.device->submit(f, fd, r, std::move(answer_addr));
}

int handle_recv(OpenFile &f, int fd, ipmi_recv *rsp, bool trunc) {
    if (rsp == nullptr) {
        return EFAULT;
    }
    if (f.device->refuse_fetch() || f.queue.empty()) {
        return EAGAIN;
    }
    const Message &m = f.queue.front();
    // Errors up to the copy-out leave the message at the head of the queue.
    if (rsp->addr_len < m.addr.size()) {
        return EINVAL;
    }
    if (rsp->addr == nullptr) {
        return EFAULT;
    }
    std::memcpy(rsp->addr, m.addr.data(), m.addr.size());
    rsp->addr_len = unsigned(m.addr.size());
    rsp->recv_type = m.recv_type;
    rsp->msgid = m.msgid;
    rsp->msg.netfn = m.netfn;
    rsp->msg.cmd = m.cmd;
    int result = 0;
    size_t len = m.data.size();
    if (len > 0) {
        if (rsp->msg.data_len < len) {
            if (!trunc) {
                return EMSGSIZE;
            }
            result = EMSGSIZE;
            len = rsp->msg.data_len;
        }
        if (len > 0 && rsp->msg.data == nullptr) {
            return EFAULT;
        }
        if (len > 0) {
            std::memcpy(rsp->msg.data, m.data.data(), len);
        }
    }
    rsp->msg.data_len = static_cast<unsigned short>(len);
    f.queue.pop_front();
    consume_one(fd);
    return result;
}

// Serves an IPMI request on a fake descriptor: true when it was ours, with the
// call's result in rc.
bool fake_ioctl(int fd, unsigned request, void *arg, int &rc) {
    Registry &reg = registry();
    if (reg.file_count.load() == 0) {
        return false;
    }
    try {
        std::lock_guard lock(reg.mu);
        OpenFile *f = find_file(reg, fd);
        if (f == nullptr) {
            return false;
        }
        int err = 0;
        if (is_send(request)) {
            err = handle_send(*f, fd, static_cast<const ipmi_req *>(arg));
        } else {
            err = handle_recv(*f, fd, static_cast<ipmi_recv *>(arg), is_recv_trunc(request));
        }
        rc = err == 0 ? 0 : -1;
        if (err != 0) {
            errno = err;
        }
        return true;
    } catch (...) {
        rc = -1;
        errno = ENOMEM;
        return true;
    }
}

void forget_descriptor(int fd) noexcept {
    Registry &reg = registry();
    if (reg.file_count.load() == 0) {
        return;
    }
    try {
        std::lock_guard lock(reg.mu);
        if (reg.files.erase(fd) != 0) {
            reg.recount();
        }
    } catch (...) {
        // The lock could not be taken; the entry goes when its number is reused.
    }
}

}  // namespace

std::shared_ptr<Device> add_device(const std::string &path) {
    Registry &reg = registry();
    std::lock_guard lock(reg.mu);
    auto dev = std::make_shared<FakeDevice>();
    reg.devices[path] = dev;
    reg.recount();
    return dev;
}

void remove_device(const std::string &path) {
    Registry &reg = registry();
    std::lock_guard lock(reg.mu);
    reg.devices.erase(path);
    reg.recount();
}

void reset() {
    Registry &reg = registry();
    std::lock_guard lock(reg.mu);
    reg.devices.clear();
    reg.recount();
}

int open_descriptors() {
    Registry &reg = registry();
    std::lock_guard lock(reg.mu);
    return int(reg.files.size());
}

}  // namespace xcu::testbed::ipmi_fake

// The interposed functions. Anything that is not a registered path or a fake
// descriptor goes to the next definition (the C library, or a sanitizer's).

using namespace xcu::testbed::ipmi_fake;

namespace {

int mode_arg(int flags, va_list ap) { return takes_mode(flags) ? va_arg(ap, int) : 0; }

}  // namespace

XCU_INTERPOSED int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    int fd = fake_open(path, flags);
    if (fd != -2) {
        return fd;
    }
    static auto next = next_fn<open_fn>("open");
    return next(path, flags, mode);
}

XCU_INTERPOSED int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    int fd = fake_open(path, flags);
    if (fd != -2) {
        return fd;
    }
    static auto next = next_fn<open_fn>("open64");
    return next(path, flags, mode);
}

XCU_INTERPOSED int openat(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    int fd = fake_open(path, flags);
    if (fd != -2) {
        return fd;
    }
    static auto next = next_fn<openat_fn>("openat");
    return next(dirfd, path, flags, mode);
}

XCU_INTERPOSED int openat64(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    int fd = fake_open(path, flags);
    if (fd != -2) {
        return fd;
    }
    static auto next = next_fn<openat_fn>("openat64");
    return next(dirfd, path, flags, mode);
}

XCU_INTERPOSED int __open_2(const char *path, int flags) {
    int fd = fake_open(path, flags);
    if (fd != -2) {
        return fd;
    }
    static auto next = next_fn<open2_fn>("__open_2");
    return next(path, flags);
}

XCU_INTERPOSED int __open64_2(const char *path, int flags) {
    int fd = fake_open(path, flags);
    if (fd != -2) {
        return fd;
    }
    static auto next = next_fn<open2_fn>("__open64_2");
    return next(path, flags);
}

XCU_INTERPOSED int __openat_2(int dirfd, const char *path, int flags) {
    int fd = fake_open(path, flags);
    if (fd != -2) {
        return fd;
    }
    static auto next = next_fn<openat2_fn>("__openat_2");
    return next(dirfd, path, flags);
}

XCU_INTERPOSED int __openat64_2(int dirfd, const char *path, int flags) {
    int fd = fake_open(path, flags);
    if (fd != -2) {
        return fd;
    }
    static auto next = next_fn<openat2_fn>("__openat64_2");
    return next(dirfd, path, flags);
}

XCU_INTERPOSED int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    // The driver compares the request number as a 32-bit value.
    const auto number = static_cast<unsigned>(request);
    if (is_send(number) || is_recv_trunc(number) || is_recv(number)) {
        int rc = 0;
        if (fake_ioctl(fd, number, arg, rc)) {
            return rc;
        }
    }
    static auto next = next_fn<ioctl_fn>("ioctl");
    return next(fd, request, arg);
}

XCU_INTERPOSED int close(int fd) {
    forget_descriptor(fd);
    static auto next = next_fn<close_fn>("close");
    return next(fd);
}
