// xcuschema: started again and again with no arguments; exit status 0, 1
// (a finished stage tree under /tmp/xpt/stage/ to take over) or 255.
#include "driver.h"
#include "xcu/c_guard.h"

int main() {
    return xcu::c_guard(255, [] {
        const int status = xcu::schema::run_importer();
        return status == -1 ? 255 : status;
    });
}
