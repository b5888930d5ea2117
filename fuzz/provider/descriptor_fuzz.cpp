// The descriptor reader over any file: every field stays terminated inside its
// buffer and the prerequisite list inside its five entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "descriptor_reader.h"
#include "xcu/strcopy.h"

namespace {

// Taking the array by reference keeps its size in the type, and memchr stops at that size, so an
// unterminated field is found without reading past it.
void check_text(const char (&field)[TOVA_TEXT_SIZE]) {
    if (std::memchr(field, '\0', TOVA_TEXT_SIZE) == nullptr) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> copy(data, data + size);
    // The extra byte keeps the stream from having zero length: an empty input still opens as one
    // byte.
    copy.push_back('\0');
    std::FILE *in = fmemopen(copy.data(), size + 1, "r");
    if (in == nullptr) {
        return 0;
    }
    // The record outlives the call, so it is cleared each time; otherwise text from an earlier
    // input could pass or fail the checks below.
    static PkgRecord record;
    std::memset(&record, 0, sizeof record);
    xcu_strcopy(record.TFTPPayloadPkgURIs, TOVA_TEXT_SIZE, "sftp://host/dir/");
    xcu::provider::read_descriptor(in, record);
    std::fclose(in);
    if (record.preReqNum < 0 || record.preReqNum > TOVA_PREREQ_MAX) {
        std::abort();
    }
    for (const auto *field :
         {&record.name, &record.type, &record.category, &record.TFTPPayloadPkgURIs,
          &record.identificationCode, &record.supersedes, &record.manufacturer}) {
        check_text(*field);
    }
    // All entries are checked, not just the first preReqNum; untouched ones pass because the
    // record was zeroed.
    for (const auto &entry : record.preReq) {
        check_text(entry);
    }
    return 0;
}
