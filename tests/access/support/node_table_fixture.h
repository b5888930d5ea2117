// A node table set up by InitializeTable and released at the end of a test.
#pragma once

#include <cstdlib>

#include "xcuaccess/nodemap.h"

namespace xcu::test {

class OwnedTable {
   public:
    OwnedTable() : ok_(InitializeTable(&table_) == 0) {}
    ~OwnedTable() {
        for (node_entry &e : table_.entries) {
            std::free(e.ipmi_path);
            std::free(e.nic);
            std::free(e.host_addr);
            std::free(e.xcu_addr);
        }
    }
    OwnedTable(const OwnedTable &) = delete;
    OwnedTable &operator=(const OwnedTable &) = delete;

    bool ok() const { return ok_; }
    node_table *get() { return &table_; }
    node_table *operator->() { return &table_; }

   private:
    node_table table_{};
    bool ok_;
};

}  // namespace xcu::test
