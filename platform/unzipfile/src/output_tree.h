// The tree being written: every folder is reached from the target directory one
// component at a time, relative to its parent's descriptor and never through a
// symbolic link, so no entry can land outside the target.
#ifndef UNZIPFILE_OUTPUT_TREE_H
#define UNZIPFILE_OUTPUT_TREE_H

#include <cstddef>
#include <span>
#include <string>

namespace xcu::unzipfile {

// Owner of a file descriptor.
class Fd {
   public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();

    int get() const noexcept { return fd_; }
    int release() noexcept;

   private:
    int fd_ = -1;
};

// The target directory, made with its missing parents (0755) when absent.
Fd open_target(const std::string &path);

// The folder that components name below root, each one made (0755) when
// absent. A component that is a symbolic link refuses the entry
// (MINIZIP_ERR_REFUSED); one that cannot be made or is no folder is a write
// error.
Fd open_folder(const Fd &root, std::span<const std::string> components);

// A file being written into folder under a temporary name, mode 0644; commit()
// renames it over name. Destroyed before that, it is removed.
class PendingFile {
   public:
    PendingFile(const Fd &folder, std::string name);
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;
    ~PendingFile();

    void write(const char *data, std::size_t size);
    void commit();

   private:
    int folder_;
    std::string name_;
    std::string temp_;
    Fd fd_;
    bool committed_ = false;
};

}  // namespace xcu::unzipfile

#endif
