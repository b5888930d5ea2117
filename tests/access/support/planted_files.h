// What another local user can leave at a path in /tmp before the product
// opens it, and whether it is still as it was left afterwards. Every planted
// thing holds or points to "untouched"; a test checks that the product wrote
// nothing into it, through it or in its place.
#pragma once

#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host_files.h"

namespace xcu::test {

enum class Planted {
    link,           // a symbolic link to a file of ours
    dangling_link,  // a symbolic link to a file that does not exist yet
    hard_link,      // a second name of a file of ours
    fifo,           // a FIFO nobody reads: an open for writing would wait for a reader
    read_fifo,      // a FIFO that its planter reads, to catch what is written into it
    directory,
    socket,
    device,        // a character device (root only)
    foreign_file,  // a regular file of another user, writable by everyone (root only)
};

// Names for test output, in the order of Planted.
inline const char *planted_name(Planted kind) {
    static constexpr const char *kNames[] = {"link",   "dangling_link", "hard_link",
                                             "fifo",   "read_fifo",     "directory",
                                             "socket", "device",        "foreign_file"};
    return kNames[static_cast<int>(kind)];
}

// The user that owns a foreign file: "nobody".
inline constexpr uid_t kForeignUid = 65534;

// Plants kind at path and removes it again with everything it points to.
class PlantedFile {
   public:
    PlantedFile(std::string path, Planted kind)
        : path_(std::move(path)), target_(path_ + ".target"), kind_(kind) {
        remove_file(path_);
        rmdir(path_.c_str());
        made_ = plant();
    }
    ~PlantedFile() {
        if (reader_ >= 0) {
            close(reader_);
        }
        if (kind_ == Planted::directory) {
            rmdir(path_.c_str());
        }
        remove_file(path_);
        remove_file(target_);
    }
    PlantedFile(const PlantedFile &) = delete;
    PlantedFile &operator=(const PlantedFile &) = delete;

    // False when this user can't make it (devices and other users' files need root).
    bool made() const { return made_; }

    // Still what was planted, with nothing written into it or through it.
    ::testing::AssertionResult untouched() const {
        struct stat st {};
        if (lstat(path_.c_str(), &st) != 0) {
            return ::testing::AssertionFailure() << path_ << " is gone";
        }
        switch (kind_) {
            case Planted::link:
            case Planted::hard_link:
            case Planted::foreign_file:
                return holds_untouched(kind_ == Planted::link ? target_ : path_);
            case Planted::dangling_link:
                if (exists(target_)) {
                    return ::testing::AssertionFailure() << "created through the link";
                }
                return S_ISLNK(st.st_mode) ? ::testing::AssertionSuccess()
                                           : ::testing::AssertionFailure() << "replaced";
            case Planted::read_fifo: {
                char c;
                if (read(reader_, &c, 1) > 0) {
                    return ::testing::AssertionFailure() << "written into the FIFO";
                }
                return ::testing::AssertionSuccess();
            }
            case Planted::directory:
                if (!S_ISDIR(st.st_mode) || !empty_directory(path_)) {
                    return ::testing::AssertionFailure() << "directory replaced or written into";
                }
                return ::testing::AssertionSuccess();
            case Planted::fifo:
            case Planted::socket:
            case Planted::device:
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure();
    }

   private:
    bool plant() {
        switch (kind_) {
            case Planted::link:
                write_file(target_, "untouched");
                return symlink(target_.c_str(), path_.c_str()) == 0;
            case Planted::dangling_link:
                return symlink(target_.c_str(), path_.c_str()) == 0;
            case Planted::hard_link:
                write_file(target_, "untouched");
                return link(target_.c_str(), path_.c_str()) == 0;
            case Planted::fifo:
                return mkfifo(path_.c_str(), 0666) == 0;
            case Planted::read_fifo:
                if (mkfifo(path_.c_str(), 0666) != 0) {
                    return false;
                }
                reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                return reader_ >= 0;
            case Planted::directory:
                return mkdir(path_.c_str(), 0777) == 0;
            case Planted::socket: {
                sockaddr_un sa{};
                sa.sun_family = AF_UNIX;
                if (path_.size() >= sizeof sa.sun_path) {
                    return false;
                }
                path_.copy(sa.sun_path, path_.size());
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const bool bound =
                    fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
                if (fd >= 0) {
                    close(fd);
                }
                return bound;
            }
            case Planted::device:
                return mknod(path_.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
            case Planted::foreign_file:
                write_file(path_, "untouched");
                return chmod(path_.c_str(), 0666) == 0 &&
                       chown(path_.c_str(), kForeignUid, kForeignUid) == 0;
        }
        return false;
    }

    static bool empty_directory(const std::string &dir) {
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) {
            return false;
        }
        int entries = 0;
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            entries += name != "." && name != ".." ? 1 : 0;
        }
        closedir(d);
        return entries == 0;
    }

    static ::testing::AssertionResult holds_untouched(const std::string &file) {
        const auto text = read_file(file);
        if (text != "untouched") {
            return ::testing::AssertionFailure()
                   << file << " holds \"" << text.value_or("") << "\"";
        }
        return ::testing::AssertionSuccess();
    }

    std::string path_;
    std::string target_;
    Planted kind_;
    int reader_ = -1;
    bool made_ = false;
};

// Ends the test process when the code under test blocks: a wait on a planted
// FIFO would otherwise hang the suite.
class HangGuard {
   public:
    explicit HangGuard(unsigned seconds = 10) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;
};

}  // namespace xcu::test
