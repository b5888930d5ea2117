/*
 * Puts files into a store directory and takes them out again, by names relative to an open
 * descriptor of that directory. A new file is written under a hidden partial name and renamed once
 * complete, so the final name shows either the old file or the new one. Failures come back as
 * false.
 */
#include "xcucim/filestore.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xcu/private_file.h"

namespace xcu::testbed::xcucim {

namespace {

int open_store(const std::string &dir, bool create) {
    // An existing name passes here; the open below then refuses it if it is a symbolic link or no
    // directory.
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool copy(int from, int to) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = read(from, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!xcu::write_all(to, std::string_view(buf.data(), size_t(n))))
            return false;
    }
}

}  // namespace

bool place_file(const std::string &dir, const std::string &name, const std::string &source) {
    xcu::PrivateFile in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in || fstat(in.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    xcu::PrivateFile store(open_store(dir, true));
    if (!store)
        return false;
    const std::string partial = "." + name + ".partial";
    // A leftover from an interrupted run would make the O_EXCL open fail.
    unlinkat(store.fd(), partial.c_str(), 0);
    bool ok;
    {
        xcu::PrivateFile out(openat(store.fd(), partial.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        // The data must be on disk before the rename, or a crash could leave an incomplete file
        // under the final name.
        ok = out && copy(in.fd(), out.fd()) && fsync(out.fd()) == 0;
    }
    ok = ok && renameat(store.fd(), partial.c_str(), store.fd(), name.c_str()) == 0;
    if (!ok)
        unlinkat(store.fd(), partial.c_str(), 0);
    return ok;
}

bool remove_file(const std::string &dir, const std::string &name) {
    xcu::PrivateFile store(open_store(dir, false));
    struct stat st {};
    return store && fstatat(store.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && unlinkat(store.fd(), name.c_str(), 0) == 0;
}

}  // namespace xcu::testbed::xcucim
