// The server's log file: one line per event, "<UTC time> <level> <text>",
// appended and flushed per line. Texts are written as given (never used as a
// format); callers never pass secrets. Safe to use from many threads.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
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
    // For lines a flood from outside can repeat (refusals): at most a few of
    // one kind per period; those held back are counted in one line when the
    // kind logs again after its period, or at the end.
    void limited(LogLevel level, std::string_view kind, std::string_view text);
    // The file's descriptor, for the crash report (-1 when none).
    int fd() const { return file_ ? fileno(file_) : -1; }

   private:
    struct Rate {
        std::chrono::steady_clock::time_point start;
        int lines = 0;
        size_t held = 0;
    };
    void write_line(const char *level, std::string_view text);  // mutex_ held

    std::mutex mutex_;
    std::map<std::string, Rate, std::less<>> rates_;
    std::FILE *file_ = nullptr;
};

}  // namespace xcu::cimom
