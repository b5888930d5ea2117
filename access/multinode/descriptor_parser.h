// The complex descriptor's type-length-value walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace xcu::access::multinode {

struct Tlv {
    uint8_t type;
    std::span<const uint8_t> value;
};

// Walks the entries of `data` one by one. An entry whose length byte is
// missing or whose value runs past the end of the data stops the walk as
// broken.
class TlvWalk {
   public:
    explicit TlvWalk(std::span<const uint8_t> data) : data_(data) {}

    // The next entry; nothing at the end of the data or when the data are broken.
    std::optional<Tlv> next() {
        if (pos_ >= data_.size()) {
            return std::nullopt;
        }
        if (data_.size() - pos_ < 2 || data_.size() - pos_ - 2 < data_[pos_ + 1]) {
            broken_ = true;
            return std::nullopt;
        }
        const Tlv entry{data_[pos_], data_.subspan(pos_ + 2, data_[pos_ + 1])};
        pos_ += 2 + entry.value.size();
        return entry;
    }
    bool broken() const { return broken_; }

   private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool broken_ = false;
};

}  // namespace xcu::access::multinode
