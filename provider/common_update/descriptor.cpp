/*
 * Reads a package descriptor in XML into a package record, line by line and without an XML parser.
 * getPkgAssociation opens the file and passes it to read_descriptor, which looks for exact header
 * lines, takes the value from the line below and stores it by field. The order flag and
 * manufacturer are derived once reading stops, because they depend on fields that may come in any
 * order. Separately, one shared UpdateFileLocation is kept for SetFileLocation and
 * GetFileLocation.
 */
#include "tovaprovider/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "descriptor_reader.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/text_helpers.h"
#include "xcu/c_guard.h"
#include "xcu/private_file.h"
#include "xcu/strcopy.h"

namespace xcu::provider {

namespace {

// Header lines are read into a buffer of this size, value lines into one of
// kValueLineSize: a longer line is read as several.
constexpr int kHeaderLineSize = 20480;
constexpr int kValueLineSize = 1024;

enum class Field { Name, Type, Category, PreReq, CoReq, Payload, IdentificationCode, Supersedes };

struct Header {
    const char *line;
    Field field;
};

// In the order the lines are compared.
constexpr Header kHeaders[] = {
    {"<PROPERTY NAME=\"Name\" TYPE=\"string\">", Field::Name},
    {"<PROPERTY NAME=\"type\" TYPE=\"uint16\">", Field::Type},
    {"<PROPERTY NAME=\"category\" TYPE=\"string\">", Field::Category},
    {"<PROPERTY.ARRAY NAME=\"preReq\" TYPE=\"string\">", Field::PreReq},
    {"<PROPERTY.ARRAY NAME=\"coReq\" TYPE=\"string\">", Field::CoReq},
    {"<PROPERTY NAME=\"payload\" TYPE=\"string\">", Field::Payload},
    {"<PROPERTY NAME=\"identificationCode\" TYPE=\"string\">", Field::IdentificationCode},
    {"<PROPERTY NAME=\"supersedes\" TYPE=\"string\">", Field::Supersedes},
};

// Reads and trims one line in place; false means the end of the file or a read error, and the
// caller must not use the line then.
bool next_line(std::FILE *in, char *line, int size) {
    if (std::fgets(line, size, in) == nullptr) {
        return false;
    }
    trimXMLString(line);
    return true;
}

// Prerequisites and corequisites share this one list. Entries beyond TOVA_PREREQ_MAX are dropped,
// and a negative count stops the write.
void add_prereq(PkgRecord &record, const char *value) {
    if (record.preReqNum >= 0 && record.preReqNum < TOVA_PREREQ_MAX) {
        xcu_strcopy(record.preReq[record.preReqNum], TOVA_TEXT_SIZE, value);
        ++record.preReqNum;
    }
}

void store(PkgRecord &record, Field field, const char *value) {
    switch (field) {
        case Field::Name:
            xcu_strcopy(record.name, TOVA_TEXT_SIZE, value);
            break;
        case Field::Type:
            xcu_strcopy(record.type, TOVA_TEXT_SIZE, value);
            break;
        case Field::Category:
            xcu_strcopy(record.category, TOVA_TEXT_SIZE, value);
            break;
        case Field::Payload: {
            // The payload name is appended to the URI already in the record, so the base location
            // must be set before the descriptor is read. A separate string is built first because
            // source and destination are the same buffer.
            const std::string location = std::string(record.TFTPPayloadPkgURIs) + value;
            xcu_strcopy(record.TFTPPayloadPkgURIs, TOVA_TEXT_SIZE, location.c_str());
            break;
        }
        case Field::IdentificationCode:
            xcu_strcopy(record.identificationCode, TOVA_TEXT_SIZE, value);
            break;
        case Field::Supersedes:
            xcu_strcopy(record.supersedes, TOVA_TEXT_SIZE, value);
            break;
        case Field::PreReq:
        case Field::CoReq:
            add_prereq(record, value);
            break;
    }
}

// Reads the rest of an array after its header; false at the end of the file.
// line then holds the line that ended the array (or the one that was not
// its start).
bool read_array(std::FILE *in, char *line, PkgRecord &record) {
    if (!next_line(in, line, kValueLineSize)) {
        return false;
    }
    // Not an array after all: the line stays in the buffer, and true lets read_descriptor go on
    // comparing it with the remaining headers.
    if (std::strcmp(line, "<VALUE.ARRAY>") != 0) {
        return true;
    }
    while (next_line(in, line, kValueLineSize)) {
        if (std::strcmp(line, "</VALUE.ARRAY>") == 0) {
            return true;
        }
        // Any line before the closing tag is taken as a value, with its tag content extracted in
        // place.
        getXmlTagData(line);
        add_prereq(record, line);
    }
    return false;
}

// A descriptor in a folder every user may write is used only when it is this
// user's own file; elsewhere any regular file will do.
bool in_shared_folder(const char *path) {
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    std::string_view p(normal);
    // A path may keep a doubled leading slash after normalising; reducing "//tmp/a.xml" to
    // "/tmp/a.xml" lets the prefix tests below match.
    while (p.size() > 1 && p[0] == '/' && p[1] == '/') {
        p.remove_prefix(1);
    }
    return p.starts_with("/tmp/") || p.starts_with("/var/tmp/");
}

PrivateFile open_descriptor(const char *path) {
    if (in_shared_folder(path)) {
        return open_private_file(path, O_RDONLY, 0);
    }
    // O_NONBLOCK keeps the open from hanging on a named pipe. The type is then checked on the open
    // descriptor, so the file tested is the file that will be read.
    PrivateFile file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return PrivateFile();
    }
    return file;
}

void log_summary(const PkgRecord &record) {
    log_value("Package Name:", record.name);
    log_value("Package Type:", record.type);
    log_value("Package payload URI:", record.TFTPPayloadPkgURIs);
    log_value("Package identificationCode:", record.identificationCode);
    log_value("Package supersedes:", record.supersedes);
    log_value("Package OrderFlag:", std::to_string(record.orderFlag));
    log_line("preReq package:\n");
    for (int i = 0; i < record.preReqNum && i < TOVA_PREREQ_MAX; ++i) {
        log_raw(std::string(record.preReq[i]) + "\n");
    }
    log_value("Package manufacturer:", record.manufacturer);
    log_value("Package category:", record.category);
}

}  // namespace

// The type is compared as text, so only "1" passes and "01" counts as not supported. Categories
// are case-sensitive: "UEFI" has its own flag, while "uefi" falls under TOVA_ORDER_OTHER.
int order_flag_of(const PkgRecord &record) {
    if (std::strcmp(record.type, "1") != 0) {
        return TOVA_ORDER_NOT_SUPPORTED;
    }
    const std::string_view category = record.category;
    if (category == "XCU" || category == "XCU2") {
        return TOVA_ORDER_XCU;
    }
    if (category == "UEFI") {
        return TOVA_ORDER_UEFI;
    }
    if (category == "FPGA") {
        return TOVA_ORDER_FPGA;
    }
    return TOVA_ORDER_OTHER;
}

void read_descriptor(std::FILE *in, PkgRecord &record) {
    // Allocated on the heap because of its size and reused for value lines, which next_line limits
    // to the smaller kValueLineSize.
    const auto line = std::make_unique<char[]>(kHeaderLineSize);
    bool more = true;
    while (more && std::fgets(line.get(), kHeaderLineSize, in) != nullptr) {
        trimXMLString(line.get());
        // The loop goes on after a match, with the buffer now holding a newer line. If a preReq
        // header has no array and the coReq header follows directly, that line is matched in the
        // same pass, since CoReq comes later in kHeaders.
        for (const Header &header : kHeaders) {
            if (std::strcmp(line.get(), header.line) != 0) {
                continue;
            }
            if (header.field == Field::PreReq || header.field == Field::CoReq) {
                more = read_array(in, line.get(), record);
            } else if ((more = next_line(in, line.get(), kValueLineSize))) {
                getXmlTagData(line.get());
                store(record, header.field, line.get());
            }
            // The file ended inside a property; the fields stored so far are kept and the derived
            // ones are still set below.
            if (!more) {
                break;
            }
        }
    }
    record.orderFlag = order_flag_of(record);
    const std::string_view code = record.identificationCode;
    // Keeps the part before the first underscore, so "abc_fw_1" gives "abc". Without an
    // underscore, find returns npos and the whole code is used.
    xcu_strcopy(record.manufacturer, TOVA_TEXT_SIZE, code.substr(0, code.find('_')));
}

}  // namespace xcu::provider

using namespace xcu::provider;

extern "C" void getPkgAssociation(int pkgIdx) {
    xcu::c_guard([&] {
        if (!valid_pkg_index(pkgIdx)) {
            return;
        }
        PkgRecord &record = pkgInstance[pkgIdx];
        log_line("Enter getPkgAssociation.\n");
        const char *path = record.localFile;
        if (std::strncmp(path, "file:/", 6) == 0) {
            path += 6;
        }
        log_value("Open file ", path);
        const auto in = stream_of(open_descriptor(path));
        // An unreadable descriptor is marked twice, as status 12 and in orderFlag, and the other
        // fields of the record stay as they were.
        if (!in) {
            update_Pkg_Install_status(pkgIdx, 12, "Pakcage XML can't be opened.");
            record.orderFlag = TOVA_ORDER_UNREADABLE;
            return;
        }
        read_descriptor(in.get(), record);
        log_summary(record);
        log_line("Complete getPkgAssociation.\n");
    });
}

namespace {
UpdateFileLocation update_file_location;
}

// Hands out the address of the shared object, so a caller sees later SetFileLocation changes and
// must not free it.
extern "C" UpdateFileLocation *GetFileLocation(void) { return &update_file_location; }

extern "C" int SetFileLocation(const char *text) {
    // At most 1024 characters are examined, and null counts as length 0. The buffer size given to
    // the copy is a separate limit.
    const size_t len = text != nullptr ? strnlen(text, 1024) : 0;
    xcu_strncopy(update_file_location.text, sizeof update_file_location.text, text, len);
    update_file_location.flag = 0;
    return 0;
}
