// The provider's debug log (/tmp/tovadebug.txt), always on: the file is opened
// and closed for every message, so a removed log starts afresh. Values from
// outside are passed as text and written as they are, never used as a format.
#pragma once

#include <string_view>

namespace xcu::provider {

// Appends "[hh:mm:ss] " (each field padded with a blank to two places) and text.
void log_line(std::string_view text);

// Appends text without a time stamp.
void log_raw(std::string_view text);

// log_line(label), then log_raw(value) and a line end: the form of the log
// lines that carry one value from outside.
void log_value(std::string_view label, std::string_view value);

}  // namespace xcu::provider
