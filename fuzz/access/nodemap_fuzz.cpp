// The readers of the node mapping file over arbitrary file contents. Runs
// inside the simulated host: it writes the product's fixed path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "xcu/paths.h"
#include "xcuaccess/nodemap.h"

namespace {

// The stream's destructor flushes and closes the file, so the readers called next see all of it.
void write_map(const uint8_t *data, size_t size) {
    std::ofstream out(XCU_NODEMAP_PATH, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// A text buffer with guard bytes after it, checked after every getter.
struct Guarded {
    char text[XCU_TEXT_LEN + 8];
    // No NUL anywhere at first, so check() can tell whether a getter ended its text.
    Guarded() { std::memset(text, '#', sizeof text); }
    void check() const {
        for (size_t i = XCU_TEXT_LEN; i < sizeof text; ++i) {
            if (text[i] != '#') {
                std::abort();
            }
        }
        if (std::memchr(text, '\0', XCU_TEXT_LEN) == nullptr) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Static, so the table is set up on the first input only and later inputs reuse it.
    static node_table table{};
    static const bool ready = InitializeTable(&table) == 0;
    if (!ready) {
        std::abort();
    }

    write_map(data, size);
    if (GetNetTable(&table) == 0) {
        if (table.count < 0 || table.count > XCU_MAX_NODES) {
            std::abort();
        }
        // The table read at once holds what each getter reads on its own.
        long stamp = 0;
        if (gettimestamp(&stamp) != 0 || stamp != table.timestamp) {
            std::abort();
        }
        for (int i = 0; i < table.count; ++i) {
            const node_entry &e = table.entries[i];
            Guarded xcu, host, ipmi;
            if (getXCUIP(xcu.text, i) != 0 || std::strcmp(xcu.text, e.xcu_addr) != 0 ||
                getIPMI(ipmi.text, i) != 0 || std::strcmp(ipmi.text, e.ipmi_path) != 0) {
                std::abort();
            }
            // The host address is the one field whose getter may fail for a listed node; the table
            // entry must then be an empty string.
            if (getESXiIP(host.text, i) != 0) {
                host.text[0] = '\0';
            }
            if (std::strcmp(host.text, e.host_addr) != 0) {
                std::abort();
            }
            xcu.check();
            host.check();
            ipmi.check();
        }
    }

    // Starts the second half from the input's own bytes, whatever the calls above did to the file.
    write_map(data, size);
    long stamp = 0;
    gettimestamp(&stamp);
    int count = 0;
    getNodeNumber(&count);
    for (int logic_id : {-1, 0, 1, 2, 3, 4, 10}) {
        Guarded a, b, c;
        // A getter may fail here and leave its buffer alone; without this NUL, check() would abort
        // on the untouched filler.
        a.text[0] = b.text[0] = c.text[0] = '\0';
        getXCUIP(a.text, logic_id);
        getESXiIP(b.text, logic_id);
        getIPMI(c.text, logic_id);
        a.check();
        b.check();
        c.check();
    }
    // After this call the stamp must read back as 0, whatever the input held, even a file without
    // a stamp line.
    if (updatetimestamp(1) != 0 || gettimestamp(&stamp) != 0 || stamp != 0) {
        std::abort();
    }
    return 0;
}
