/*
 * Creates folders and files below a target directory, working from open directory descriptors so
 * that each step starts at a folder already held and no symbolic link below the target is
 * followed. The target is opened first, then an entry's folder, then a pending file inside it,
 * which is written under a temporary name and gets its final one on commit. Errors leave as a
 * Failure carrying the Minizip result.
 */
#include "output_tree.h"

#include "failure.h"

#include <unzipfile.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xcu::unzipfile {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
// O_NOFOLLOW guards only the last component of a path, which is why folders are opened one
// component at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(int code) { throw Failure(code); }

// The folder name below parent, made when absent.
Fd open_child_folder(int parent, const char *name) {
    // A second round covers a folder made by someone else between the two calls.
    for (int round = 0; round < 2; ++round) {
        Fd folder(openat(parent, name, kFolderFlags));
        if (folder.get() >= 0)
            return folder;
        if (errno != ENOENT) {
            // The open also fails on a plain file in the way, so the entry itself is looked at: a
            // link is a refusal, anything else a write error.
            struct stat st;
            if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                fail(MINIZIP_ERR_REFUSED);
            fail(MINIZIP_ERR_WRITE);
        }
        if (mkdirat(parent, name, kFolderMode) == 0) {
            Fd made(openat(parent, name, kFolderFlags));
            // The umask must not narrow the mode the tree is promised.
            if (made.get() < 0 || fchmod(made.get(), kFolderMode) != 0)
                fail(MINIZIP_ERR_WRITE);
            return made;
        }
        if (errno != EEXIST)
            fail(MINIZIP_ERR_WRITE);
    }
    fail(MINIZIP_ERR_WRITE);
}

std::string temporary_name() {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        fail(MINIZIP_ERR_WRITE);
    char name[32];
    // The prefix and 16 hex digits take 25 characters, which fits with the terminator.
    std::snprintf(name, sizeof name, ".minizip-%016llx", static_cast<unsigned long long>(bits));
    return name;
}

}  // namespace

Fd &Fd::operator=(Fd &&other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0)
        close(fd_);
}

// The caller takes over closing the descriptor.
int Fd::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

Fd open_target(const std::string &path) {
    auto make = [](const std::string &folder) {
        if (mkdir(folder.c_str(), kFolderMode) == 0) {
            // Only a folder made here gets its mode set against the umask; one that already exists
            // keeps its own.
            if (chmod(folder.c_str(), kFolderMode) != 0)
                fail(MINIZIP_ERR_WRITE);
        } else if (errno != EEXIST) {
            fail(MINIZIP_ERR_WRITE);
        }
    };
    // Starts at 1 so that a leading slash is not taken for a folder: "/a/b" makes "/a", then
    // "/a/b".
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        make(path.substr(0, slash));
    make(path);
    Fd target(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.get() < 0)
        fail(MINIZIP_ERR_WRITE);
    return target;
}

Fd open_folder(const Fd &root, std::span<const std::string> components) {
    // A duplicate, so the loop can replace and close it while root stays open. With no components
    // the result is the root folder itself.
    Fd folder(fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
    if (folder.get() < 0)
        fail(MINIZIP_ERR_WRITE);
    for (const std::string &component : components)
        folder = open_child_folder(folder.get(), component.c_str());
    return folder;
}

// The folder's descriptor is used again by commit() and the destructor, so folder must stay open
// as long as this object lives.
PendingFile::PendingFile(const Fd &folder, std::string name)
    : folder_(folder.get()), name_(std::move(name)) {
    for (int round = 0; round < 8 && fd_.get() < 0; ++round) {
        temp_ = temporary_name();
        // O_EXCL makes a name already taken fail with EEXIST, and another random name is tried, up
        // to eight in all.
        fd_ = Fd(openat(folder_, temp_.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (fd_.get() < 0 && errno != EEXIST)
            break;
    }
    if (fd_.get() < 0)
        fail(MINIZIP_ERR_WRITE);
    // A constructor that throws runs no destructor: the file goes here.
    if (fchmod(fd_.get(), kFileMode) != 0) {
        unlinkat(folder_, temp_.c_str(), 0);
        fail(MINIZIP_ERR_WRITE);
    }
}

PendingFile::~PendingFile() {
    if (!committed_)
        unlinkat(folder_, temp_.c_str(), 0);
}

void PendingFile::write(const char *data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(MINIZIP_ERR_WRITE);
        // A write may take only part of the data; the rest goes in the next round.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void PendingFile::commit() {
    // The descriptor is released first so that it is not closed twice. A failed close prevents the
    // rename, and committed_ then stays false, so the destructor removes the temporary file.
    if (close(fd_.release()) != 0 || renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0)
        fail(MINIZIP_ERR_WRITE);
    committed_ = true;
}

}  // namespace xcu::unzipfile
