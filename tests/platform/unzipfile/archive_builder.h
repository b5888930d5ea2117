// Zip archives made by libzip for the tests: entries with their data and,
// where a test needs them, Unix modes in the external attributes.
#ifndef UNZIPFILE_TEST_ARCHIVE_BUILDER_H
#define UNZIPFILE_TEST_ARCHIVE_BUILDER_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace xcu::test {

struct ArchiveEntry {
    std::string name;
    std::string data;
    // st_mode stored as a Unix archiver does; none leaves libzip's default.
    std::optional<mode_t> mode = std::nullopt;
    // Encrypts the entry (traditional PKWARE) with this password.
    std::string password = "";
};

// Writes entries (in order, deflated) to a new archive at path; a name that
// ends in '/' is a folder entry.
void write_archive(const std::string &path, const std::vector<ArchiveEntry> &entries);

// A temporary directory, removed with everything below it.
class TempDir {
   public:
    TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

   private:
    std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &data);
// The paths below root, relative to it, sorted; folders end in '/'.
std::vector<std::string> tree(const std::string &root);

}  // namespace xcu::test

#endif
