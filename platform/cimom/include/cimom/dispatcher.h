// The CIM-XML request dispatcher: one POST body in, one HTTP answer out,
// decoded and encoded by the shared CIM-XML module (xcucimxml) with the
// decoded values re-typed against the repository (retype.h).
// Class operations are answered from the repository, instance, association,
// query and method operations through Operations. CIM errors come back as
// ERROR elements inside a 200 answer; requests that are not CIM-XML at all get
// HTTP 400 with a CIMError header (DSP0200).
#pragma once

#include <cmpift.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cimom/class_repository.h"
#include "cimom/logger.h"
#include "cimom/operations.h"

namespace xcu::cimxml {
struct Request;
}

namespace xcu::cimom {

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the HTTP layer hands over besides the body.
struct RequestInfo {
    std::string principal;
    std::string cim_operation;  // CIMOperation header
    std::string cim_method;     // CIMMethod header (may be empty)
    std::string host = "localhost";
};

class Dispatcher {
   public:
    Dispatcher(const ClassRepository &repo, Operations &ops, Logger &log);
    ~Dispatcher();
    Dispatcher(const Dispatcher &) = delete;
    Dispatcher &operator=(const Dispatcher &) = delete;

    // One request: deliver gets its answer as soon as it is made, and what
    // the request made (the providers' objects and results, the decoded
    // request) is released after, so that the answer does not wait for it.
    // The memory that large answers took is given back to the system
    // (malloc_trim) once no request has run for a moment, or after many of
    // them in a row, so that a burst of large enumerations does not leave the
    // server at its peak; trimming after each one would hand the next request
    // nothing but fresh pages.
    using Deliver = std::function<void(HttpAnswer)>;
    void handle(std::string_view body, const RequestInfo &info, const Deliver &deliver);
    // The answer, once all is released.
    HttpAnswer handle(std::string_view body, const RequestInfo &info);

    // The text of a large answer is written into a buffer that an earlier
    // one left, so that its pages are not fresh for every request: the front
    // end gives each answer's body back once it is sent. A few are kept, up
    // to a fixed total, and dropped when no request has run for a moment.
    // answer_buffer is a kept buffer (empty) or a new one.
    std::string answer_buffer();
    void give_back(std::string answer);

   private:
    struct Made;
    void trim_when_idle();
    HttpAnswer answer(std::string_view body, const RequestInfo &info, Made &made);
    // The whole answer to a decoded request.
    std::string intrinsic(const xcu::cimxml::Request &req, const RequestInfo &info, Made &made);
    std::string extrinsic(const xcu::cimxml::Request &req, const RequestInfo &info);

    const ClassRepository &repo_;
    Operations &ops_;
    Logger &log_;
    std::mutex trim_mutex_;  // guards what follows
    std::condition_variable trim_wake_;
    size_t running_ = 0;
    size_t untrimmed_ = 0;  // bytes of large answers since the last trim
    // Buffers given back, the first kept_count_ of kept_answers_; kept_bytes_
    // is their capacity.
    using KeptAnswers = std::array<std::string, 4>;
    KeptAnswers kept_answers_;
    size_t kept_count_ = 0;
    size_t kept_bytes_ = 0;
    std::chrono::steady_clock::time_point last_done_;
    bool stopping_ = false;
    std::thread trimmer_;
};

// Standard description of a CIM status code (DSP0200 table).
std::string_view cim_status_text(int code);

}  // namespace xcu::cimom
