// How the unpacking fails inside the library: the Minizip result to give.
#ifndef UNZIPFILE_FAILURE_H
#define UNZIPFILE_FAILURE_H

#include <exception>

namespace xcu::unzipfile {

class Failure : public std::exception {
   public:
    explicit Failure(int code) noexcept : code_(code) {}
    int code() const noexcept { return code_; }
    const char *what() const noexcept override { return "unpacking failed"; }

   private:
    int code_;
};

}  // namespace xcu::unzipfile

#endif
