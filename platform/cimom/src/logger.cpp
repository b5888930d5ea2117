/*
 * Appends log lines to one file, each with a UTC time and a level, and flushes after every line.
 * Plain calls write at once, while limited calls are counted per kind and the surplus is held
 * back. One mutex guards both the file and the counts. If the file didn't open, calls return
 * without writing.
 */
#include "cimom/logger.h"

#include <ctime>

namespace xcu::cimom {

namespace {

constexpr int kLinesPerPeriod = 10;
constexpr std::chrono::seconds kPeriod(10);

const char *level_name(LogLevel level) {
    return level == LogLevel::info ? "info" : level == LogLevel::warning ? "warning" : "error";
}

std::string held_line(std::string_view kind, size_t held) {
    return std::to_string(held) + " more lines like this held back (" + std::string(kind) + ")";
}

}  // namespace

Logger::Logger(const std::filesystem::path &file) { file_ = std::fopen(file.c_str(), "a"); }

Logger::~Logger() {
    if (!file_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &[kind, rate] : rates_) {
            if (rate.held > 0)
                write_line("warning", held_line(kind, rate.held));
        }
    }
    std::fclose(file_);
}

// The caller holds mutex_ and has checked file_. The flush matters because main may end with
// std::_Exit, which need not write out stdio buffers.
void Logger::write_line(const char *level, std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::fprintf(file_, "%s %s ", stamp, level);
    // Control characters from outside would forge or break lines.
    for (char c : text)
        std::fputc((static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c, file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

void Logger::log(LogLevel level, std::string_view text) {
    if (!file_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    write_line(level_name(level), text);
}

// With 25 calls of one kind within 10 seconds, 10 lines are written and 15 held. The next call
// after that period first writes the count of 15, then its own text as line one of a new period.
void Logger::limited(LogLevel level, std::string_view kind, std::string_view text) {
    if (!file_)
        return;
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = rates_.find(kind);
    if (it == rates_.end())
        it = rates_.emplace(std::string(kind), Rate{now, 0, 0}).first;
    Rate &r = it->second;
    if (now - r.start >= kPeriod) {
        if (r.held > 0)
            write_line(level_name(level), held_line(kind, r.held));
        r = Rate{now, 0, 0};
    }
    if (r.lines >= kLinesPerPeriod) {
        ++r.held;
        return;
    }
    ++r.lines;
    write_line(level_name(level), text);
}

}  // namespace xcu::cimom
