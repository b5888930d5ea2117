// What one reading of an update job, or one transfer result, means for the
// package: the status it reports, whether the wait is over, and the result of
// the procedure then.
#pragma once

namespace xcu::provider {

struct JobOutcome {
    int code;
    const char *message;
    bool ended;
    int result;
};

}  // namespace xcu::provider
