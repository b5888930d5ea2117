/*
 * Finds the payload files that a package needs for each of its devices and stores them in the
 * package record as pairs of payload and device id. parsePayloadDeviceIDArray goes through the
 * devices of one record, opens the configuration anew for each and has match_payloads collect the
 * payloads that apply to the device's DFN. match_payloads reads line by line, with small helpers
 * that cut out a tag, its first attribute and its text as views into the line. The matches pass
 * through the shared array payload_result, which is overwritten for each device, so two calls must
 * not overlap.
 */
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "descriptor_reader.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/descriptor.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/c_guard.h"
#include "xcu/paths.h"
#include "xcu/private_file.h"
#include "xcu/strcopy.h"

namespace xcu::provider {

namespace {

// fgets delivers at most 1023 characters at a time, so a longer line arrives in pieces and each
// piece is examined as a line of its own.
constexpr int kLineSize = 1024;
// A payload name must leave room for its terminator in a result entry.
constexpr size_t kPayloadNameMax = TOVA_PAYLOAD_NAME_SIZE - 2;
// The order value is read from this many characters at most.
constexpr size_t kOrderDigitsMax = 3;

// strncmp of a tag against a keyword over at most n characters, the tag's
// end counting as its terminator.
bool same_prefix(std::string_view a, std::string_view b, size_t n) {
    // With n at 0 nothing is compared and the answer is true, which is what lets a one-character
    // tag match in tag_matches.
    for (size_t i = 0; i < n; ++i) {
        const char x = i < a.size() ? a[i] : '\0';
        const char y = i < b.size() ? b[i] : '\0';
        if (x != y) {
            return false;
        }
        if (x == '\0') {
            return true;
        }
    }
    return true;
}

// A tag matches a keyword over its length less one, at most `most`
// characters: so a one-character tag matches every keyword.
bool tag_matches(std::string_view tag, std::string_view keyword, size_t most) {
    // The tag must not be empty, since the size less one would wrap around; tag_of and
    // first_attribute_of give nothing rather than an empty text. For "/payload" against "/payload
    // order", min(7, 15) compares "/payloa" and matches.
    return same_prefix(tag, keyword, std::min(tag.size() - 1, most));
}

// Compares the whole name, up to 6 characters, so a beginning such as "ord" matches too, while
// "orders" fails because its sixth character meets the keyword's end.
bool is_order_attribute(std::string_view name) {
    return same_prefix(name, "order", std::min<size_t>(name.size(), 6));
}

bool is_end_of_config(std::string_view tag) {
    return same_prefix(tag, "/updateConfiguration", std::min<size_t>(tag.size(), 21));
}

// The order value of a payload line whose first attribute ends at `after`:
// blanks, "=" and one quote passed over, at most kOrderDigitsMax characters
// up to the next quote, read as a decimal number.
int order_of(std::string_view line, size_t after, LogSink log) {
    // For `<payload order="12">` the scan starts at the "=", steps over it and the quote, and
    // reads 12. A value of "1234" is cut to "123" and gives 123.
    size_t i = after;
    while (i < line.size() && (line[i] == ' ' || line[i] == '=')) {
        ++i;
    }
    if (i < line.size() && line[i] == '"') {
        ++i;
    }
    const size_t quote = line.find('"', i);
    std::string_view value =
        line.substr(i, quote == std::string_view::npos ? line.size() - i : quote - i);
    value = value.substr(0, kOrderDigitsMax);
    if (value.empty()) {
        log("hardcode order to 0\n");
        return 0;
    }
    // atoi needs a terminated string, which a view into the line is not, hence the copy with one
    // byte more than the digits.
    char digits[kOrderDigitsMax + 1];
    xcu_strcopy(digits, sizeof digits, value);
    return std::atoi(digits);
}

}  // namespace

// Looks at the first "<" of the line only. A closing tag keeps its slash, so "</payload>" gives
// "/payload", which does not match the keyword "payload". The end index counts from the start of
// the line, ready to be handed to first_attribute_of.
std::optional<TagPart> tag_of(std::string_view line) {
    const size_t open = line.substr(0, kLineSize).find('<');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    size_t start = open + 1;
    while (start < line.size() && line[start] == ' ') {
        ++start;
    }
    size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '>') {
        ++end;
    }
    if (end == start) {
        return std::nullopt;
    }
    return TagPart{line.substr(start, end - start), end};
}

// In `<payload order="1">` the tag ends at 8, the name covers 9 to 13 and the returned end is 14,
// the "=" where order_of goes on. In "<payload>" the scan stops at once on ">" and gives nothing.
std::optional<TagPart> first_attribute_of(std::string_view line, size_t after_tag) {
    size_t start = after_tag;
    while (start < line.size() && line[start] == ' ') {
        ++start;
    }
    size_t end = start;
    while (end < line.size() && line[end] != '=' && line[end] != '>' && line[end] != ' ') {
        ++end;
    }
    if (end == start) {
        return std::nullopt;
    }
    return TagPart{line.substr(start, end - start), end};
}

// Takes what follows the first ">" up to the next "<", line end or backspace, so the text has to
// stand on the same line as its opening tag. Blanks around it are kept and count in comparisons.
std::optional<std::string_view> element_text_of(std::string_view line) {
    const size_t close = line.find('>');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t start = close + 1;
    const size_t end = line.find_first_of("<\r\n\b", start);
    const std::string_view text =
        line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// A selection sort whose "<=" moves on to the last of equal values: orders 2, 1, 1 of a, b, c come
// out as c, b, a.
void sort_by_order(PayloadResult *entries, int count) {
    if (count <= 0 || entries[0].order == 0) {
        return;
    }
    for (int pos = 0; pos < count; ++pos) {
        int least = pos;
        for (int i = pos; i < count; ++i) {
            if (entries[i].order <= entries[least].order) {
                least = i;
            }
        }
        std::swap(entries[pos], entries[least]);
    }
}

std::optional<int> match_payloads(std::FILE *in, std::string_view dfn,
                                  PayloadResult (&out)[TOVA_PAYLOAD_RESULT_MAX], LogSink log) {
    char buffer[kLineSize];
    int k = 0;
    // The bound keeps k inside out; a payload element adds one entry at most, because its search
    // stops at the first match.
    while (k < TOVA_PAYLOAD_RESULT_MAX) {
        if (std::fgets(buffer, sizeof buffer, in) == nullptr) {
            log("*buf==0,break;\n");
            break;
        }
        log("rst_idx=" + std::to_string(k) + "\n");
        std::string_view line = std::string_view(buffer);
        const std::optional<TagPart> tag = tag_of(line);
        if (!tag) {
            continue;
        }
        if (tag_matches(tag->text, "payload", 8)) {
            const std::optional<TagPart> attribute = first_attribute_of(line, tag->end);
            int order = 0;
            if (attribute && is_order_attribute(attribute->text)) {
                order = order_of(line, attribute->end, log);
            } else {
                log("hardcode order to 0\n");
            }
            const std::optional<std::string_view> name = element_text_of(line);
            // One unusable name discards the whole result, including the matches already in out,
            // and the caller sees nothing instead of a count.
            if (!name || name->size() > kPayloadNameMax) {
                log("payload value handle error, return FALSE\n");
                return std::nullopt;
            }
            // The name is a view into buffer, which the next fgets overwrites, so it has to be
            // copied first.
            std::string payload(*name);
            if (std::fgets(buffer, sizeof buffer, in) == nullptr) {
                log("next line failed\n");
                break;
            }
            for (;;) {
                line = std::string_view(buffer);
                const std::optional<TagPart> inner = tag_of(line);
                // A line without a tag ends the element just as its closing tag does. The line
                // that ended it is used up, and the outer loop goes on with the one after it.
                if (!inner || tag_matches(inner->text, "/payload order", 15)) {
                    break;
                }
                if (tag_matches(inner->text, "applicability", 14)) {
                    const std::optional<TagPart> kind = first_attribute_of(line, inner->end);
                    const std::optional<std::string_view> text = element_text_of(line);
                    // The text must equal dfn exactly, unlike the tag and attribute names, which
                    // are matched loosely.
                    if (kind && tag_matches(kind->text, "type", 5) && text && *text == dfn) {
                        out[k].order = order;
                        xcu_strcopy(out[k].payload, sizeof out[k].payload, payload);
                        ++k;
                        // The rest of this element is left to the outer loop, which passes over
                        // its applicability lines and closing tag as neither a payload nor the end
                        // of the configuration.
                        break;
                    }
                }
                if (std::fgets(buffer, sizeof buffer, in) == nullptr) {
                    log("break in format refinement\n");
                    break;
                }
            }
        } else if (is_end_of_config(tag->text)) {
            log("end of config file\n");
            break;
        }
    }
    sort_by_order(out, k);
    return k;
}

}  // namespace xcu::provider

using namespace xcu::provider;
using xcu::open_private_file;

namespace {

void to_debug_log(std::string_view text) { log_line(text); }

}  // namespace

extern "C" int findCfgFileName(char *buffer) {
    // The limit is fixed at 1024, so the caller's buffer must have at least that many bytes.
    xcu_strcopy(buffer, 1024, XCU_TOVA_PAYLOAD_CONFIG_PATH);
    return 1;
}

extern "C" int parsePayloadDeviceIDArray(int pkgIdx) {
    return xcu::c_guard(0, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return 0;
        }
        PkgRecord &record = pkgInstance[pkgIdx];
        log_line("Enter parsePayloadDeviceIDArray.\n");
        log_line("pkgInstance[pkgIdx].dfnnumber=" + std::to_string(record.dfnnumber) + "\n");
        char path[1024];
        findCfgFileName(path);
        int rows = 0;
        // A negative count gives no passes, and one above TOVA_DFN_MAX is cut to it.
        const int devices = std::clamp(record.dfnnumber, 0, TOVA_DFN_MAX);
        for (int i = 0; i < devices; ++i) {
            const DfnDeviceId &device = record.DFNDeviceIDArray[i];
            log_line("current index: " + std::to_string(i) + ", last_size=" + std::to_string(rows) +
                     "\n");
            log_value("filename is ", path);
            // Each device needs its own pass from the start of the file. stream_of duplicates the
            // descriptor, so the stream does not depend on the temporary file object.
            const Stream in = stream_of(open_private_file(path, O_RDONLY, 0));
            if (!in) {
                log_line("open file failed, return 0\n");
                return 0;
            }
            // match_payloads fills only the entries it counts, so those of the previous device are
            // cleared here.
            std::memset(payload_result, 0, sizeof payload_result);
            // strnlen keeps the view inside the array even when the DFN fills it without a
            // terminator.
            const std::string_view dfn(device.DFN, strnlen(device.DFN, sizeof device.DFN));
            log_line("current DFN=\"" + std::string(dfn) + "\"\n");
            const std::optional<int> matched =
                match_payloads(in.get(), dfn, payload_result, to_debug_log);
            if (!matched) {
                return 0;
            }
            if (*matched == 0) {
                log_line("!has_payload\n");
                continue;
            }
            // Each match becomes a row of its own: a device with three payloads adds three rows
            // with the same DeviceID, in install order.
            for (int m = 0; m < *matched; ++m) {
                // Rows beyond the table are dropped: the record holds 100.
                if (rows < TOVA_PAYLOAD_ROWS_MAX) {
                    PayloadDeviceId &row = record.PayloadDeviceIDArray[rows];
                    xcu_strcopy(row.payload, sizeof row.payload, payload_result[m].payload);
                    xcu_strcopy(row.DeviceID, sizeof row.DeviceID,
                                std::string_view(device.DeviceID,
                                                 strnlen(device.DeviceID, sizeof device.DeviceID)));
                    ++rows;
                }
                log_value("", payload_result[m].payload);
            }
            log_line("now last_size is:" + std::to_string(rows) + "\n");
        }
        log_line("before end of parse, last_size is:" + std::to_string(rows) + "\n");
        // Set only after the last device, so a return of 0 above leaves the former count in place.
        record.payloadnum = rows;
        log_line("pkgInstance[pkgIdx].payloadnum set to last_size, value is " +
                 std::to_string(rows) + "\n");
        log_line("parsePayloadDeviceIDArray finished.\n");
        return 1;
    });
}
