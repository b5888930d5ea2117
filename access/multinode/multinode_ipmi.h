// The IPMI requests of multi-node discovery.
#pragma once

#include <cstdint>

#include "xcuaccess/limits.h"

namespace xcu::access::multinode {

inline constexpr uint8_t kNetfnOem = 0x3A;
inline constexpr uint8_t kCmdScalability = 0xC1;
inline constexpr uint8_t kNetfnComplex = 0x30;
inline constexpr uint8_t kCmdDescriptorPiece = 0x50;
inline constexpr uint8_t kCmdLocalNodeInfo = 0x72;

inline constexpr uint8_t kCcOk = 0x00;
// "Cannot return the number of data bytes asked for": more data follow.
inline constexpr uint8_t kCcMoreData = 0xCA;
// "Parameter out of range": the count asked for is too large.
inline constexpr uint8_t kCcOutOfRange = 0xC9;

// Response buffer of every request here.
using Response = uint8_t[XCU_MULTINODE_RESP_LEN];

}  // namespace xcu::access::multinode
