/*
 * Builds the two texts of a GetClass request that depend on the namespace: the XML document and
 * the encoded object path for the header. Both go through one segment walk, so they split and
 * check the namespace by the same rules. The document is gathered in a fixed buffer that remembers
 * an overflow, while the path grows in a string. On failure either output may hold a partial text,
 * so callers must test the result first.
 */
#include "request_text.h"

#include <cstring>

#include "xcuschema/cim_name.h"

namespace xcu::schema {

namespace {

// Walks the namespace as the request does: characters other than "/" gather
// into a segment of at most 9 characters, handed on at every "/" and at the
// last character (last: no "/" follows it).
template <typename OnSegment>
bool walk_segments(std::string_view ns, OnSegment on_segment) {
    char segment[XCU_NS_SEGMENT_LEN];
    size_t len = 0;
    for (size_t i = 0; i < ns.size(); ++i) {
        const bool last = i + 1 == ns.size();
        if (ns[i] != '/') {
            // Keeps one place of the buffer unused; a longer segment fails the walk instead of
            // being cut to a different name.
            if (len + 1 >= sizeof segment) {
                return false;
            }
            segment[len++] = ns[i];
        }
        // "root/cimv2" hands on "root" with last false, then "cimv2" with last true. "root/" gives
        // a single "root" with last true, since the slash is the final character.
        if (ns[i] == '/' || last) {
            const std::string_view text(segment, len);
            // Empty segments, from a leading or doubled slash, skip the name check and are still
            // handed on.
            if (!text.empty() && !is_cim_name(text)) {
                return false;
            }
            on_segment(text, last);
            len = 0;
        }
    }
    return true;
}

// Bounded appends into the document buffer.
class Document {
   public:
    explicit Document(char (&buf)[XCU_REQUEST_DOC_LEN]) : buf_(buf) { buf_[0] = '\0'; }
    void add(std::string_view s) {
        // The extra 1 is for the terminating zero. After one piece does not fit, later ones are
        // refused too, even short ones, so the text never has a hole in the middle.
        if (!fits_ || len_ + s.size() + 1 > sizeof buf_) {
            fits_ = false;
            return;
        }
        std::memcpy(buf_ + len_, s.data(), s.size());
        len_ += s.size();
        buf_[len_] = '\0';
    }
    long result() const { return fits_ ? static_cast<long>(len_) : -1; }

   private:
    char (&buf_)[XCU_REQUEST_DOC_LEN];
    size_t len_ = 0;
    bool fits_ = true;
};

}  // namespace

long request_document(std::string_view ns, std::string_view class_name,
                      char (&doc)[XCU_REQUEST_DOC_LEN]) {
    Document d(doc);
    // The class name and the segments go into the XML without escaping, so each must pass
    // is_cim_name() first.
    if (!is_cim_name(class_name)) {
        return -1;
    }
    d.add("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
    d.add("<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n");
    d.add("<MESSAGE ID=\"87872\" PROTOCOLVERSION=\"1.0\">\n");
    d.add("<SIMPLEREQ>\n");
    d.add("<IMETHODCALL NAME=\"GetClass\"><LOCALNAMESPACEPATH>\n");
    const bool ok = walk_segments(ns, [&](std::string_view segment, bool) {
        d.add("<NAMESPACE NAME=\"");
        d.add(segment);
        d.add("\"></NAMESPACE>\n");
    });
    if (!ok) {
        return -1;
    }
    d.add("</LOCALNAMESPACEPATH>\n");
    // Asks for the elements that the class itself defines or overrides, without the purely
    // inherited ones.
    d.add("<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>TRUE</VALUE></IPARAMVALUE>\n");
    d.add("<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"");
    d.add(class_name);
    d.add("\"/></IPARAMVALUE>\n");
    d.add("</IMETHODCALL>\n");
    d.add("</SIMPLEREQ>\n");
    d.add("</MESSAGE>\n");
    d.add("</CIM>\n");
    return d.result();
}

// "root/cimv2" becomes "root%2Fcimv2". The separator follows only segments that are not last, so a
// trailing slash adds none.
bool cim_object(std::string_view ns, std::string &out) {
    out.clear();
    return walk_segments(ns, [&](std::string_view segment, bool last) {
        out.append(segment);
        if (!last) {
            out.append("%2F");
        }
    });
}

}  // namespace xcu::schema
