// Where the connection's fallback lookup sends what the settings reader did
// not use: the diagnostic log, as "xcu_cimom_connect : <note>".
#pragma once

namespace xcu::access {

void log_settings_note(const char *note);

}  // namespace xcu::access
