// Minizip: every entry of the archive is checked first (names, types, count,
// declared sizes), so that a refused archive writes nothing; then the entries
// are unpacked in archive order, their sizes counted on the bytes read.
#include <unzipfile.h>

#include "entry_name.h"
#include "failure.h"
#include "limits.h"
#include "output_tree.h"

#include <zip.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace xcu::unzipfile {
namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;

struct Discard {
    void operator()(zip_t *archive) const noexcept { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, Discard>;

struct Close {
    void operator()(zip_file_t *file) const noexcept { zip_fclose(file); }
};
using EntryReader = std::unique_ptr<zip_file_t, Close>;

struct Entry {
    zip_uint64_t index;
    std::vector<std::string> components;
    bool folder;
    // What the archive says the file unpacks to (0 for a folder).
    std::uint64_t declared_bytes;
};

// The Minizip result for a libzip error.
int failure_of(int zip_error) {
    switch (zip_error) {
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_TELL:
            return MINIZIP_ERR_OPEN;
        case ZIP_ER_MEMORY:
            return MINIZIP_ERR_WRITE;
        default:
            return MINIZIP_ERR_CORRUPT;
    }
}

Archive open_archive(const char *path) {
    int error = ZIP_ER_OK;
    // ZIP_CHECKCONS holds every local header against the central directory.
    Archive archive(zip_open(path, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        throw Failure(failure_of(error));
    return archive;
}

Entry checked_entry(zip_t *archive, zip_uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        throw Failure(MINIZIP_ERR_CORRUPT);
    std::string_view name(st.name);
    auto components = entry_components(name);
    if (!components)
        throw Failure(MINIZIP_ERR_REFUSED);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw Failure(MINIZIP_ERR_REFUSED);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        throw Failure(MINIZIP_ERR_CORRUPT);
    bool folder = name.back() == '/';
    if (opsys == ZIP_OPSYS_UNIX) {
        // Unix archivers keep st_mode in the upper half; only plain files and
        // folders are made, never links, devices or pipes.
        mode_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFDIR)
            folder = true;
        else if (type != 0 && type != S_IFREG)
            throw Failure(MINIZIP_ERR_REFUSED);
    }
    std::uint64_t declared = !folder && (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    return Entry{index, std::move(*components), folder, declared};
}

// Every entry, checked before anything is written. The declared sizes only
// refuse early what would be cut off while unpacking anyway.
std::vector<Entry> checked_entries(zip_t *archive, const Limits &limits) {
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        throw Failure(MINIZIP_ERR_CORRUPT);
    if (static_cast<std::uint64_t>(count) > limits.entries)
        throw Failure(MINIZIP_ERR_TOO_LARGE);
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    std::uint64_t declared = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const Entry &entry = entries.emplace_back(checked_entry(archive, i));
        if (entry.declared_bytes > limits.entry_bytes ||
            entry.declared_bytes > limits.total_bytes - declared)
            throw Failure(MINIZIP_ERR_TOO_LARGE);
        declared += entry.declared_bytes;
    }
    return entries;
}

void unpack(zip_t *archive, const std::vector<Entry> &entries, const Fd &target,
            const Limits &limits) {
    std::vector<char> chunk(kChunkBytes);
    std::uint64_t total = 0;
    for (const Entry &entry : entries) {
        if (entry.folder) {
            open_folder(target, entry.components);
            continue;
        }
        std::span<const std::string> parents(entry.components.data(), entry.components.size() - 1);
        Fd folder = open_folder(target, parents);
        EntryReader reader(zip_fopen_index(archive, entry.index, 0));
        if (!reader)
            throw Failure(failure_of(zip_error_code_zip(zip_get_error(archive))));
        PendingFile file(folder, entry.components.back());
        std::uint64_t written = 0;
        for (;;) {
            zip_int64_t n = zip_fread(reader.get(), chunk.data(), chunk.size());
            if (n < 0)
                throw Failure(failure_of(zip_error_code_zip(zip_file_get_error(reader.get()))));
            if (n == 0)
                break;
            written += static_cast<std::uint64_t>(n);
            total += static_cast<std::uint64_t>(n);
            if (written > limits.entry_bytes || total > limits.total_bytes)
                throw Failure(MINIZIP_ERR_TOO_LARGE);
            file.write(chunk.data(), static_cast<std::size_t>(n));
        }
        file.commit();
    }
}

}  // namespace
}  // namespace xcu::unzipfile

extern "C" __attribute__((visibility("default"))) int Minizip(const char *archive,
                                                              const char *directory) {
    using namespace xcu::unzipfile;
    if (archive == nullptr || *archive == '\0' || directory == nullptr || *directory == '\0')
        return MINIZIP_ERR_ARGUMENT;
    try {
        Limits limits = limits_from_environment();
        Archive zip = open_archive(archive);
        std::vector<Entry> entries = checked_entries(zip.get(), limits);
        Fd target = open_target(directory);
        unpack(zip.get(), entries, target, limits);
        return 0;
    } catch (const Failure &e) {
        return e.code();
    } catch (...) {
        // Memory ran out: nothing more can be written.
        return MINIZIP_ERR_WRITE;
    }
}
