// Minizip over arbitrary archive bytes. Each input is unpacked into a fresh
// directory that already holds a link to a folder beside it; afterwards
// nothing may have appeared outside the directory, and inside it only plain
// files (0644) and folders (0755), with no temporary file left over. Run it
// with TMPDIR on a tmpfs (/dev/shm): on disk those folders make it ten times
// slower.
#include <unzipfile.h>

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void violation(const std::string &what) {
    std::fprintf(stderr, "unzipfile_fuzz: %s\n", what.c_str());
    std::abort();
}

// Every path component of every entry name, as far as libzip reads the input:
// a file of the tree named like a temporary file may come from the archive.
std::set<std::string> entry_components(const fs::path &archive) {
    std::set<std::string> components;
    zip_t *zip = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
    if (zip == nullptr)
        return components;
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        for (std::string_view rest = name != nullptr ? name : ""; !rest.empty();) {
            std::size_t slash = rest.find('/');
            components.emplace(rest.substr(0, slash));
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
    }
    zip_discard(zip);
    return components;
}

void check_tree(const fs::path &root, const std::set<std::string> &entry_names) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0)
            violation("cannot stat " + it->path().string());
        std::string name = it->path().filename();
        if (S_ISLNK(st.st_mode)) {
            if (it->path() != root / "l")
                violation("link made: " + it->path().string());
        } else if (S_ISDIR(st.st_mode)) {
            if ((st.st_mode & 07777) != 0755)
                violation("folder mode: " + it->path().string());
        } else if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0644) {
            violation("not a plain 0644 file: " + it->path().string());
        } else if (name.starts_with(".minizip-") && !entry_names.contains(name)) {
            violation("temporary file left: " + it->path().string());
        }
    }
}

// Small limits, so that a bomb costs milliseconds, not gigabytes.
bool set_small_limits() {
    setenv("XCU_UNZIP_MAX_ENTRY_BYTES", "1048576", 1);
    setenv("XCU_UNZIP_MAX_TOTAL_BYTES", "4194304", 1);
    setenv("XCU_UNZIP_MAX_ENTRIES", "1000", 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool limited = set_small_limits();
    (void)limited;
    std::string pattern = fs::temp_directory_path() / "unzipfile_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        violation("mkdtemp");
    fs::path dir = pattern;
    fs::create_directory(dir / "outside");
    fs::create_directory(dir / "out");
    fs::create_directory_symlink(dir / "outside", dir / "out" / "l");
    std::ofstream(dir / "in.zip", std::ios::binary)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));

    Minizip((dir / "in.zip").c_str(), (dir / "out").c_str());

    std::set<std::string> beside;
    for (const auto &e : fs::directory_iterator(dir)) beside.insert(e.path().filename());
    if (beside != std::set<std::string>{"in.zip", "out", "outside"} ||
        !fs::is_empty(dir / "outside"))
        violation("written outside the directory");
    check_tree(dir / "out", entry_components(dir / "in.zip"));
    fs::remove_all(dir);
    return 0;
}
