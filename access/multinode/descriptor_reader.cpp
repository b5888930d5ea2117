// Reading the complex descriptor from the XCU, piece by piece.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "multinode_ipmi.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/multinode.h"

using namespace xcu::access::multinode;

namespace {

constexpr uint8_t kFirstCount = 0xFF;
constexpr uint8_t kFallbackCount = 0x3A;
// Bytes 1 and 2 of an answer are the next offset; its data begin at byte 3.
constexpr uint16_t kPieceHeader = 3;

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};

// The descriptor gathered so far, in a malloc'ed buffer the caller of
// read_complex_descriptor takes over.
class Gathered {
   public:
    bool start() {
        data_.reset(static_cast<uint8_t *>(std::calloc(XCU_MULTINODE_RESP_LEN, 1)));
        space_ = XCU_MULTINODE_RESP_LEN;
        return data_ != nullptr;
    }

    // Appends one piece; `answer_len` is the whole answer, by which the buffer
    // grows when the piece does not fit.
    bool append(const uint8_t *piece, size_t n, size_t answer_len) {
        if (used_ + n > XCU_COMPLEX_DESCRIPTOR_MAX) {
            return false;
        }
        if (n > space_) {
            void *grown = std::realloc(data_.get(), used_ + space_ + answer_len);
            if (grown == nullptr) {
                return false;
            }
            (void)data_.release();
            data_.reset(static_cast<uint8_t *>(grown));
            space_ += answer_len;
        }
        assert(n <= space_);
        std::memcpy(data_.get() + used_, piece, n);
        used_ += n;
        space_ -= n;
        return true;
    }

    size_t size() const { return used_; }
    uint8_t *release() { return data_.release(); }

   private:
    std::unique_ptr<uint8_t, FreeDeleter> data_;
    size_t used_ = 0;
    size_t space_ = 0;
};

class PieceRequest {
   public:
    explicit PieceRequest(int fd) : fd_(fd) {}

    // Asks for `count` bytes at the current offset; false when the transport failed.
    bool send() {
        len_ = sizeof resp_;
        return send_kcs_IPMI_command(fd_, kCmdDescriptorPiece, req_, sizeof req_, resp_, &len_,
                                     kNetfnComplex) == 0;
    }

    void set_count(uint8_t count) { req_[2] = count; }
    uint8_t count() const { return req_[2]; }
    void next_offset_from_answer() {
        req_[0] = resp_[2];
        req_[1] = resp_[1];
    }
    bool offset_is_zero() const { return req_[0] == 0 && req_[1] == 0; }

    uint8_t code() const { return resp_[0]; }
    uint16_t length() const { return len_; }
    const uint8_t *answer() const { return resp_; }

   private:
    int fd_;
    uint8_t req_[3] = {0, 0, kFirstCount};
    Response resp_ = {};
    uint16_t len_ = 0;
};

bool piece_code(uint8_t cc) { return cc == kCcOk || cc == kCcMoreData; }

// The whole descriptor, or nothing.
uint8_t *read_pieces(int fd, int *len) {
    Gathered gathered;
    if (!gathered.start()) {
        return nullptr;
    }

    PieceRequest req(fd);
    bool sent = req.send();
    if (!sent || !piece_code(req.code())) {
        // The XCU can't give that much at once: from now on ask for 58 bytes.
        req.set_count(kFallbackCount);
        sent = req.send();
    }

    // An XCU that keeps announcing more data is cut off after this many pieces.
    for (int pieces = 0; pieces < XCU_COMPLEX_DESCRIPTOR_MAX; ++pieces) {
        if (!sent || !piece_code(req.code()) || req.length() < kPieceHeader) {
            return nullptr;
        }
        req.next_offset_from_answer();
        const size_t n = req.length() - kPieceHeader;
        if (!gathered.append(req.answer() + kPieceHeader, n, req.length())) {
            return nullptr;
        }
        *len = static_cast<int>(gathered.size());
        if (req.code() == kCcOk) {
            return gathered.release();
        }
        if (req.offset_is_zero()) {
            return nullptr;
        }
        sent = req.send();
        while (sent && req.code() == kCcOutOfRange && req.count() > 1) {
            req.set_count(static_cast<uint8_t>(req.count() / 2 > 0 ? req.count() / 2 : 1));
            sent = req.send();
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int read_complex_descriptor(int fd, uint8_t **buf, int *len) {
    if (buf == nullptr || len == nullptr) {
        return -1;
    }
    *buf = nullptr;
    *len = 0;
    uint8_t *data = read_pieces(fd, len);
    if (data == nullptr) {
        *len = 0;
        return -1;
    }
    *buf = data;
    return 0;
}
