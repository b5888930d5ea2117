/*
 * Small text and file helpers with C linkage for the provider. The trimming functions work in
 * place on a terminated string and only ever shorten it, so they need no buffer size.
 * util_remove_file deletes a file or a whole directory tree through the recursive remove_at, which
 * empties a directory before removing it.
 */
#include "tovaprovider/text_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tovaprovider/debug_log.h"

namespace {

using xcu::provider::log_line;

// A line break is not a blank, so trimString stops at one.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Removes name inside the directory parent, never following a link: the
// directory is walked through its descriptor, so no entry is reached through
// a path that a link or a rename could redirect outside it.
int remove_at(int parent, const char *name) {
    // A link is examined as itself, so it takes the branch for plain files and is unlinked while
    // its target stays.
    struct stat st {};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        log_line(
            "In Function util_remove_file::The directory doesn't exist and the error code [1].\n");
        return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(parent, name, 0) != 0) {
            log_line("In Function util_remove_file::unlink failed and the error code is [-1].\n");
            return -2;
        }
        return 0;
    }
    // Should the name have become a link since the check above, O_NOFOLLOW makes the open fail.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        // After a successful fdopendir the descriptor belongs to dir and closedir releases it;
        // only on failure must it be closed here.
        if (fd >= 0) {
            close(fd);
        }
        log_line("In Function util_remove_file::opendir error and the error code is [-1].\n");
        return -1;
    }
    int result = 0;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        result = remove_at(dirfd(dir), entry->d_name);
        // Only negative results stop the walk; 1, for an entry that could not be examined, lets it
        // go on to the next.
        if (result < 0) {
            break;
        }
    }
    // Runs on the error path too, so the descriptor is released before a failure is passed up.
    if (closedir(dir) != 0) {
        log_line("In Function util_remove_file::closedir error and the error code is [-1].\n");
        return -1;
    }
    if (result < 0) {
        return result;
    }
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0) {
        log_line("In Function util_remove_file::rmdir error and the error code is [-1].\n");
        return -1;
    }
    return result;
}

}  // namespace

// Cuts "  <a>b</a>\n" down to "<a>b</a>". A line that already starts with "<" is left as it is,
// including anything after its last ">".
extern "C" void trimXMLString(char *line) {
    if (line == nullptr || line[0] == '\0' || line[0] == '<') {
        return;
    }
    char *open = std::strchr(line, '<');
    if (open == nullptr) {
        return;
    }
    const size_t len = std::strlen(open);
    std::memmove(line, open, len + 1);
    char *close = std::strrchr(line, '>');
    if (close != nullptr) {
        close[1] = '\0';
    }
}

// Drops 7 characters in front and 8 at the end, the lengths of an opening and closing tag with a
// five-letter name: "<value>abc</value>" has 18 characters and keeps 3, "abc". The tags themselves
// are not checked.
extern "C" void getXmlTagData(char *line) {
    if (line == nullptr) {
        return;
    }
    const size_t len = std::strlen(line);
    if (len < 15) {
        line[0] = '\0';
        return;
    }
    const size_t kept = len - 15;
    std::memmove(line, line + 7, kept);
    line[kept] = '\0';
}

extern "C" void trimPackageID(char *text) {
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    size_t dot = 0;
    size_t start = 0;
    // Scanning backwards finds the last dot of the file name and stops at the last slash, so dots
    // in folder names do not count: "/a.b/c.d.xml" gives "c.d". Index 0 is not examined, which
    // leaves 0 free to mean that no dot was found.
    for (size_t i = std::strlen(text) - 1; i >= 1; --i) {
        if (text[i] == '/') {
            start = i + 1;
            break;
        }
        if (text[i] == '.' && dot == 0) {
            dot = i;
        }
    }
    const size_t end = dot != 0 ? dot : std::strlen(text);
    std::memmove(text, text + start, end - start);
    text[end - start] = '\0';
}

extern "C" void trimString(char *text) {
    if (text == nullptr) {
        return;
    }
    std::printf("raw str:\"%s\"\n", text);
    const int len = static_cast<int>(std::strlen(text));
    std::printf("len=%d\n", len);
    int end = len;
    while (end > 0) {
        std::printf("index=%d\n", end - 1);
        std::printf("cur char: \"%c\"\n", text[end - 1]);
        if (!is_blank(text[end - 1])) {
            break;
        }
        std::printf("found space");
        --end;
    }
    std::printf("end trim:%d\n", end);
    text[end] = '\0';
    if (end > 0) {
        std::printf("not all space");
    }
    std::printf("str after trim end=\"%s\"\n", text);
    int begin = 0;
    // Stops at the terminator at the latest, so begin cannot pass end, even for a text of blanks
    // alone.
    while (is_blank(text[begin])) {
        ++begin;
    }
    std::memmove(text, text + begin, static_cast<size_t>(end - begin) + 1);
    std::printf("str after trim begin=\"%s\"\n", text);
    std::printf("final str=\"%s\"\n", text);
}

// Joins with exactly one slash: "/a/" and "//b" give "/a/b". The result is the full length as
// snprintf counts it, so a value of size or more means the name was cut.
extern "C" int util_full_name(const char *dir, const char *name, char *buffer, size_t size) {
    if (dir == nullptr || name == nullptr) {
        return -1;
    }
    const size_t dir_len = std::strlen(dir);
    const char *sep = dir_len > 0 && dir[dir_len - 1] == '/' ? "" : "/";
    while (*name == '/') {
        ++name;
    }
    return std::snprintf(buffer, size, "%s%s%s", dir, sep, name);
}

// Returns 0 when removed, 1 for a null or missing path, and a negative value on failure.
extern "C" int util_remove_file(const char *path) {
    if (path == nullptr) {
        return 1;
    }
    return remove_at(AT_FDCWD, path);
}
