// The server's log file: one line per event, "<UTC time> <level> <text>",
// appended and flushed per line. Texts are written as given (never used as a
// format); callers never pass secrets. Safe to use from many threads.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace xcu::cimom {

enum class LogLevel { info, warning, error };

class Logger {
   public:
    Logger() = default;  // writes nowhere
    explicit Logger(const std::filesystem::path &file);
    ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    bool is_open() const { return file_ != nullptr; }
    void log(LogLevel level, std::string_view text);
    void info(std::string_view text) { log(LogLevel::info, text); }
    void warning(std::string_view text) { log(LogLevel::warning, text); }
    void error(std::string_view text) { log(LogLevel::error, text); }

   private:
    std::mutex mutex_;
    std::FILE *file_ = nullptr;
};

}  // namespace xcu::cimom
