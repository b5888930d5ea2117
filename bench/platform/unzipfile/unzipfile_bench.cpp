// unzipfile_bench [RUNS [MEGABYTES]]: Minizip against Debian's `unzip -o -q`
// on one package archive of MEGABYTES (50) of payload, made here by libzip:
// 20 payload files, half text that compresses well, half random bytes, and
// image/payload.xml. Each tool unpacks it RUNS (7) times into a fresh folder,
// alternating, after one run of each that is not counted; prints median, min
// and max of the wall time and Minizip's as ratios of unzip's. Minizip runs in
// this process, unzip as a process of its own (its start-up is a millisecond
// of the figure).
#include <unzipfile.h>

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program; time_unzip passes it on so that unzip runs with
// this process's environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPayloadFiles = 20;

// Lines differ only in their counter, which is why they compress well. The last line may run past
// size, so 100 bytes more are reserved to avoid a reallocation, and resize then cuts the text to
// the exact length.
std::string text_payload(std::size_t size, int seed) {
    std::string text;
    text.reserve(size + 100);
    for (long line = 0; text.size() < size; ++line)
        text += "firmware block " + std::to_string(seed) + ":" + std::to_string(line) +
                " checksum ok, image segment valid\n";
    text.resize(size);
    return text;
}

// The fixed seed gives the same bytes on each run of the program. They are filled eight at a time,
// low byte first, and a remainder stays zero: of 52,428 bytes (1 MiB over 20 files), the last 4
// do.
std::string random_payload(std::size_t size, int seed) {
    std::mt19937_64 random(static_cast<unsigned>(seed));
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = random();
        for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<char>(v >> (8 * b));
    }
    return bytes;
}

void make_archive(const std::string &path, std::size_t total) {
    std::vector<std::string> data;
    std::vector<std::string> names;
    std::string xml = "<payload>\n";
    for (int i = 0; i < kPayloadFiles; ++i) {
        // Whole division, with any remainder dropped: 50 MiB is 52,428,800 bytes, so each file
        // gets 2,621,440. Even indexes become text and odd ones random bytes.
        std::size_t size = total / kPayloadFiles;
        data.push_back(i % 2 == 0 ? text_payload(size, i) : random_payload(size, i));
        names.push_back("image/fw/payload" + std::to_string(i) + ".bin");
        xml += "  <row payload=\"fw/payload" + std::to_string(i) + ".bin\"/>\n";
    }
    data.push_back(xml + "</payload>\n");
    names.push_back("image/payload.xml");

    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error("cannot create " + path);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close.
        // data must therefore stay alive and unchanged until then, which is why it is filled
        // completely before the first source is made.
        zip_source_t *source = zip_source_buffer(archive, data[i].data(), data[i].size(), 0);
        if (source == nullptr || zip_file_add(archive, names[i].c_str(), source, 0) < 0)
            throw std::runtime_error("cannot add " + names[i]);
    }
    // Compression and writing happen here, so errors such as a full disk show up in this call
    // rather than when the files are added.
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write " + path);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_minizip(const std::string &archive, const std::string &out) {
    auto start = Clock::now();
    int rc = Minizip(archive.c_str(), out.c_str());
    double s = seconds_since(start);
    if (rc != 0)
        throw std::runtime_error("Minizip gave " + std::to_string(rc));
    return s;
}

double time_unzip(const std::string &archive, const std::string &out) {
    // argv only points into these strings, so args must not change or go away before the spawn.
    // The list has to end with a null pointer.
    std::vector<std::string> args{"unzip", "-o", "-q", archive, "-d", out};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    // Looks unzip up in PATH and returns an error number directly, with 0 for success. The clock
    // covers everything from here to the end of the wait.
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start unzip (Debian package unzip)");
    int status = 0;
    waitpid(pid, &status, 0);
    double s = seconds_since(start);
    // A death by signal counts as failure, and so does any exit code other than 0, including the
    // one unzip uses for mere warnings.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("unzip failed");
    return s;
}

struct Figures {
    double median, min, max;
};

// Sorts its own copy and needs at least one value, which main ensures by refusing runs below 1.
// Seven times give the one at index 3; 1, 2, 3 and 4 give (2 + 3) / 2 = 2.5.
Figures figures(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    std::size_t n = t.size();
    double median = n % 2 == 1 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    return Figures{median, t.front(), t.back()};
}

void run(int runs, std::size_t megabytes) {
    // mkdtemp replaces the XXXXXX inside this string, so dir may be taken from it only afterwards.
    std::string pattern = fs::temp_directory_path() / "unzipfile_bench_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    fs::path dir = pattern;
    // Deletes the whole folder on leaving run, also when a step throws; main catches the
    // exception, so the stack is unwound and the destructor runs.
    struct Remove {
        fs::path dir;
        ~Remove() { fs::remove_all(dir); }
    } remove{dir};

    std::string archive = dir / "package.zip";
    make_archive(archive, megabytes << 20);
    std::printf("archive: %d payload files, %zu MiB unpacked, %.1f MiB packed\n", kPayloadFiles,
                megabytes, static_cast<double>(fs::file_size(archive)) / (1 << 20));

    std::vector<double> minizip, unzip;
    // Pass -1 is the uncounted one, so 7 runs mean 8 passes. It also compares the size, not the
    // contents, of one random payload from both tools.
    for (int i = -1; i < runs; ++i) {
        fs::path m = dir / "minizip", u = dir / "unzip";
        double tm = time_minizip(archive, m.string() + "/");
        double tu = time_unzip(archive, u);
        if (i < 0 && fs::file_size(m / "image/fw/payload1.bin") !=
                         fs::file_size(u / "image/fw/payload1.bin"))
            throw std::runtime_error("the two tools unpacked different files");
        if (i >= 0) {
            minizip.push_back(tm);
            unzip.push_back(tu);
        }
        // Both trees go after each pass, outside the timed calls, so that the next pass does not
        // overwrite existing files.
        fs::remove_all(m);
        fs::remove_all(u);
    }

    Figures fm = figures(minizip), fu = figures(unzip);
    std::printf("%d runs each\n%-8s %12s %9s %9s %10s\n", runs, "", "wall median", "min", "max",
                "MiB/s");
    for (auto [name, f] : {std::pair{"Minizip", fm}, std::pair{"unzip", fu}})
        std::printf("%-8s %11.3fs %8.3fs %8.3fs %10.1f\n", name, f.median, f.min, f.max,
                    static_cast<double>(megabytes) / f.median);
    // Minimum is divided by minimum and maximum by maximum; these need not come from the same
    // pass.
    std::printf("ratio Minizip/unzip: median %.3f (min %.3f, max %.3f)\n", fm.median / fu.median,
                fm.min / fu.min, fm.max / fu.max);
}

}  // namespace

int main(int argc, char **argv) {
    // Text that is no number reads as 0 and is refused below. Wrong usage exits with 2, a failed
    // run with 1.
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    long megabytes = argc > 2 ? std::atol(argv[2]) : 50;
    if (argc > 3 || runs < 1 || megabytes < 1) {
        std::fprintf(stderr, "usage: unzipfile_bench [RUNS [MEGABYTES]]\n");
        return 2;
    }
    try {
        run(runs, static_cast<std::size_t>(megabytes));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "unzipfile_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
