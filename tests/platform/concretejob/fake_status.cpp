// A status library for the job library's tests: getTOVAStatus and
// TOVAStatusCleanup with the provider's signatures, answering what the test
// told (fake_status_tell) and counting the calls for each job id.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Answer {
    int state = 0;
    std::string text;
};

std::mutex m;
std::map<std::string, Answer> answers;
std::map<std::string, int> asked;
std::map<std::string, int> cleaned;

}  // namespace

extern "C" {

int getTOVAStatus(const char *jobId, int *jobState, char *text, int textSize) {
    std::lock_guard<std::mutex> lock(m);
    ++asked[jobId];
    auto it = answers.find(jobId);
    if (it == answers.end() || textSize <= 0)
        return 0;
    *jobState = it->second.state;
    const size_t n = std::min(it->second.text.size(), static_cast<size_t>(textSize - 1));
    std::memcpy(text, it->second.text.data(), n);
    text[n] = '\0';
    return 0;
}

int TOVAStatusCleanup(const char *jobId) {
    std::lock_guard<std::mutex> lock(m);
    ++cleaned[jobId];
    return 1;
}

void fake_status_tell(const char *jobId, int state, const char *text) {
    std::lock_guard<std::mutex> lock(m);
    answers[jobId] = Answer{state, text};
}

int fake_status_asked(const char *jobId) {
    std::lock_guard<std::mutex> lock(m);
    return asked[jobId];
}

int fake_status_cleaned(const char *jobId) {
    std::lock_guard<std::mutex> lock(m);
    return cleaned[jobId];
}
}
