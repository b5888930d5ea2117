#include "cimom/logger.h"

#include <ctime>

namespace xcu::cimom {

Logger::Logger(const std::filesystem::path &file) { file_ = std::fopen(file.c_str(), "a"); }

Logger::~Logger() {
    if (file_)
        std::fclose(file_);
}

void Logger::log(LogLevel level, std::string_view text) {
    if (!file_)
        return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    const char *name = level == LogLevel::info      ? "info"
                       : level == LogLevel::warning ? "warning"
                                                    : "error";
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(file_, "%s %s ", stamp, name);
    // Control characters from outside would forge or break lines.
    for (char c : text)
        std::fputc((static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c, file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace xcu::cimom
