/*
 * Makes the zip files and scratch directories that the unzip tests work on, and reads back what
 * unpacking left. Entries go from write_archive through add_entry to libzip, which writes the file
 * only in zip_close; a failure before or during that discards the archive and throws. A TempDir
 * owns its directory from construction to destruction, whatever was put there in between.
 */
#include "archive_builder.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace xcu::test {

namespace {

// Adds e; false when libzip refused any part of it.
bool add_entry(zip_t *archive, const ArchiveEntry &e) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
        index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
        // libzip reads the data when the archive is closed: the caller's entries outlive that.
        zip_source_t *source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        index =
            source == nullptr ? -1 : zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
        // libzip takes over the source only when zip_file_add succeeds; a refused one is still
        // ours to free.
        if (index < 0)
            zip_source_free(source);
    }
    if (index < 0)
        return false;
    auto at = static_cast<zip_uint64_t>(index);
    // The Unix mode sits in the upper 16 bits: 0100600 becomes 0x81800000.
    if (e.mode && zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                   static_cast<zip_uint32_t>(*e.mode) << 16) != 0)
        return false;
    return e.password.empty() ||
           zip_file_set_encryption(archive, at, ZIP_EM_TRAD_PKWARE, e.password.c_str()) == 0;
}

}  // namespace

void write_archive(const std::string &path, const std::vector<ArchiveEntry> &entries) {
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error("zip_open " + path);
    for (const ArchiveEntry &e : entries) {
        if (!add_entry(archive, e)) {
            // Copied first, because the text belongs to the archive that zip_discard frees.
            std::string message = zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error("adding " + e.name + ": " + message);
        }
    }
    if (zip_close(archive) != 0) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip_close: " + message);
    }
}

TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path() / "unzipfile_test_XXXXXX";
    // mkdtemp replaces the X characters in place, so the buffer holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::vector<std::string> tree(const std::string &root) {
    std::vector<std::string> paths;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(e.path(), root);
        // is_directory() follows links; the second test lists a link to a folder without the
        // slash.
        paths.push_back(e.is_directory() && !e.is_symlink() ? relative + "/" : relative);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace xcu::test
