// The readers behind getPkgAssociation and parsePayloadDeviceIDArray, over an
// open stream, so that they run on any text alone.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "tovaprovider/pkg_records.h"
#include "xcu/private_file.h"

namespace xcu::provider {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, FileCloser>;

// A stream reading the open file (null when nothing is open).
inline Stream stream_of(const PrivateFile &file) {
    const int fd = file ? dup(file.fd()) : -1;
    std::FILE *stream = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (stream == nullptr && fd >= 0) {
        close(fd);
    }
    return Stream(stream);
}

// Reads descriptor lines into record (name, type, category, the preReq list,
// payload appended to TFTPPayloadPkgURIs, identificationCode, supersedes) and
// sets its orderFlag and manufacturer.
void read_descriptor(std::FILE *in, PkgRecord &record);

// orderFlag of a record whose descriptor was read.
int order_flag_of(const PkgRecord &record);

using LogSink = void (*)(std::string_view text);

// Line pieces of the payload configuration file.
struct TagPart {
    std::string_view text;
    size_t end = 0;  // index just after it in the line
};
std::optional<TagPart> tag_of(std::string_view line);
std::optional<TagPart> first_attribute_of(std::string_view line, size_t after_tag);
std::optional<std::string_view> element_text_of(std::string_view line);

// Payloads of the configuration in that fit the device named dfn, at most
// TOVA_PAYLOAD_RESULT_MAX, in the order they are installed in. The count, or
// nothing when a payload element has no usable file name.
std::optional<int> match_payloads(std::FILE *in, std::string_view dfn,
                                  PayloadResult (&out)[TOVA_PAYLOAD_RESULT_MAX], LogSink log);

// Ascending order values, the last of equal smallest ones first; entries
// stay as they are when the first one's order is 0.
void sort_by_order(PayloadResult *entries, int count);

}  // namespace xcu::provider
