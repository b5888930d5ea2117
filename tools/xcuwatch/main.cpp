// xcuwatch: follows a package installation job through the host CIM server.
//   xcuwatch [--json] [--host URL-OR-HOST:PORT] [--user U] [--password-file F]
//            [--interval SECONDS] [--timeout SECONDS] (JOB-INSTANCEID | --newest)
// One progress line per package (state, status text, time since the watcher
// saw it start, the share of packages finished): redrawn in place on a
// terminal, one plain line per change otherwise, one JSON object per change
// with --json; a summary when the job ends. The password comes from the file
// or from XCUWATCH_PASSWORD, never from the command line, and is never
// printed. Exit status: 0 Completed with every package installed, 1 any
// other end (or the watcher gave up), 2 a bad command line or a connection
// the server refused.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job_source.h"
#include "progress.h"
#include "xcu/c_guard.h"
#include "xcu/private_file.h"
#include "xcu/wait_budget.h"

namespace {

using xcu::watch::Clock;
using xcu::watch::Progress;

constexpr int kNotCompleted = 1;
constexpr int kUsage = 2;
constexpr long kDefaultTimeoutSeconds = 7200;
constexpr size_t kPasswordMax = 256;

enum class Form { Plain, Terminal, Json };

struct Options {
    Form form = Form::Plain;
    xcu::watch::Endpoint at;
    std::optional<std::string> user;
    std::optional<std::string> password_file;
    std::chrono::milliseconds interval{1000};
    std::chrono::milliseconds timeout{kDefaultTimeoutSeconds * 1000};
    std::optional<std::string> job;
    bool newest = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: xcuwatch [--json] [--host URL-OR-HOST:PORT] [--user U] "
                 "[--password-file F]\n"
                 "                [--interval SECONDS] [--timeout SECONDS] "
                 "(JOB-INSTANCEID | --newest)\n");
}

// Whole or decimal seconds, more than 0.
std::optional<std::chrono::milliseconds> seconds_arg(std::string_view text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds > 0) ||
        seconds > 1e9) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(std::max(1L, static_cast<long>(seconds * 1000)));
}

std::optional<Options> parse_options(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--json") {
            o.form = Form::Json;
        } else if (arg == "--newest") {
            o.newest = true;
        } else if (arg == "--host" && has_value) {
            auto at = xcu::watch::parse_endpoint(argv[++i]);
            if (!at) {
                std::fprintf(stderr,
                             "xcuwatch: --host takes http://HOST:PORT, "
                             "https://HOST:PORT or HOST:PORT, without a user\n");
                return std::nullopt;
            }
            o.at = *at;
        } else if (arg == "--user" && has_value) {
            o.user = argv[++i];
        } else if (arg == "--password-file" && has_value) {
            o.password_file = argv[++i];
        } else if ((arg == "--interval" || arg == "--timeout") && has_value) {
            const auto value = seconds_arg(argv[++i]);
            if (!value) {
                std::fprintf(stderr, "xcuwatch: %s takes a number of seconds above 0\n",
                             arg.data());
                return std::nullopt;
            }
            (arg == "--interval" ? o.interval : o.timeout) = *value;
        } else if (!arg.empty() && arg[0] != '-' && !o.job) {
            o.job = xcu::watch::job_instance_id(arg);
            if (!o.job) {
                std::fprintf(stderr, "xcuwatch: not a job InstanceID: %s\n", argv[i]);
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (o.newest == o.job.has_value()) {
        return std::nullopt;
    }
    return o;
}

// The first line of the file, which must be a regular file of the running
// user (xcu/private_file.h): a password file someone else could swap would
// hand them the account.
std::optional<std::string> read_password_file(const std::string &path) {
    const xcu::PrivateFile file = xcu::open_private_file(path.c_str(), O_RDONLY, 0);
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    char chunk[kPasswordMax];
    ssize_t n = 0;
    while (text.size() <= kPasswordMax && (n = read(file.fd(), chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(n));
    }
    if (n < 0) {
        return std::nullopt;
    }
    return text.substr(0, text.find_first_of("\r\n"));
}

class Display {
   public:
    Display(Form form, const Progress &progress) : form_(form), progress_(progress) {}

    void show(const std::vector<size_t> &changed, Clock::time_point now) {
        if (form_ == Form::Terminal) {
            redraw(now);
            return;
        }
        for (const size_t row : changed) {
            emit(form_ == Form::Json ? progress_.json_package(row, now)
                                     : progress_.plain_line(row, now));
        }
        if (progress_.job_changed()) {
            emit(form_ == Form::Json ? progress_.json_job() : progress_.plain_job_line());
        }
    }

    void end(Clock::time_point now, bool timed_out) {
        if (form_ == Form::Json) {
            emit(progress_.json_summary(now, timed_out));
            return;
        }
        std::fputs(progress_.summary(now, timed_out).c_str(), stdout);
        std::fflush(stdout);
    }

   private:
    void emit(const std::string &line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    // Back to the first line of the last frame, then every line cleared and
    // written anew: the frame only grows, so nothing of the old one is left.
    // Lines are cut to the terminal's width, as a wrapped line would take
    // two rows and the next redraw would start too low.
    void redraw(Clock::time_point now) {
        const std::vector<std::string> lines = progress_.frame(now);
        winsize size{};
        const size_t width =
            ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 0;
        if (drawn_ > 0) {
            std::printf("\x1b[%zuA", drawn_);
        }
        for (const std::string &line : lines) {
            std::printf("\r\x1b[2K%s\n", (width > 0 ? line.substr(0, width) : line).c_str());
        }
        drawn_ = lines.size();
        std::fflush(stdout);
    }

    Form form_;
    const Progress &progress_;
    size_t drawn_ = 0;
};

int watch(const Options &o, xcu::watch::JobSource &source, const std::string &job) {
    Progress progress(job);
    Display display(o.form, progress);
    xcu::WaitBudget budget(o.timeout);
    bool seen = false;
    for (;;) {
        xcu::watch::JobView view;
        std::string error;
        const auto fetch = source.get(job, view, error);
        const auto now = Clock::now();
        if (fetch == xcu::watch::Fetch::NotFound) {
            std::fprintf(stderr, "xcuwatch: %s job %s on the server\n", seen ? "no longer a" : "no",
                         job.c_str());
            return seen ? kNotCompleted : kUsage;
        }
        if (fetch == xcu::watch::Fetch::Failed) {
            std::fprintf(stderr, "xcuwatch: %s\n", error.c_str());
            return kUsage;
        }
        seen = true;
        display.show(progress.update(view.job_state, view.job_status, now), now);
        if (xcu::watch::job_finished(view.job_state)) {
            display.end(now, false);
            return progress.succeeded() ? 0 : kNotCompleted;
        }
        if (budget.spent()) {
            display.end(now, true);
            std::fprintf(stderr, "xcuwatch: gave up after %lld s: job %s has not ended\n",
                         static_cast<long long>(o.timeout.count() / 1000), job.c_str());
            return kNotCompleted;
        }
        budget.wait(nullptr, 0, o.interval);
    }
}

int run(int argc, char **argv) {
    auto o = parse_options(argc, argv);
    if (!o) {
        usage();
        return kUsage;
    }
    if (o->form == Form::Plain && isatty(STDOUT_FILENO) != 0) {
        o->form = Form::Terminal;
    }
    const char *env_user = std::getenv("XCUWATCH_USER");
    const std::optional<std::string> user =
        o->user ? o->user
                : (env_user != nullptr ? std::optional<std::string>(env_user) : std::nullopt);
    std::optional<std::string> password;
    if (o->password_file) {
        password = read_password_file(*o->password_file);
        if (!password) {
            std::fprintf(stderr,
                         "xcuwatch: cannot read the password file %s (a regular file of "
                         "the running user)\n",
                         o->password_file->c_str());
            return kUsage;
        }
    } else if (const char *env = std::getenv("XCUWATCH_PASSWORD")) {
        password = env;
    }
    xcu::watch::JobSource source;
    std::string error;
    if (!source.open(o->at, user ? user->c_str() : nullptr, password ? password->c_str() : "",
                     error)) {
        std::fprintf(stderr, "xcuwatch: %s://%s:%s: %s\n", o->at.scheme.c_str(), o->at.host.c_str(),
                     o->at.port.c_str(), error.c_str());
        return kUsage;
    }
    std::string job = o->job.value_or("");
    if (o->newest) {
        const auto newest = source.newest(error);
        if (!newest) {
            std::fprintf(stderr, "xcuwatch: %s\n", error.c_str());
            return kUsage;
        }
        job = *newest;
    }
    return watch(*o, source, job);
}

}  // namespace

int main(int argc, char **argv) {
    return xcu::c_guard(kNotCompleted, [&] { return run(argc, argv); });
}
