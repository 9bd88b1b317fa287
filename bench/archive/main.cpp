// Data-archive benchmarks, each as a ratio against a named baseline in one run:
//  - extraction of two RAR fixtures through our stream and table, against `unrar t`
//    on the same archive (time; peak memory against packed + unpacked + 64 MiB);
//  - demopack's encoder on the sample demo's data against `gzip -6` (sizes), and its
//    speed in MB/s.
#include "archive/ArchiveStream.h"
#include "archive/DataPack.h"
#include "archive/FileTable.h"
#include "archive/RarWriter.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Times are CPU seconds (user + system) of the process doing the work: the machine is
// shared, and wall time would mostly measure the neighbours.
struct Run {
    double seconds = 0;
    double wall = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs work in a child process: its wall time and its own peak resident memory.
Run inChild(const std::function<int()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

Run best(int times, const std::function<int()>& work)
{
    Run b;
    for (int i = 0; i < times; ++i) {
        const Run r = inChild(work);
        if (i == 0 || r.seconds < b.seconds) {
            b.seconds = r.seconds;
            b.wall = r.wall;
        }
        b.peakKiB = std::max(b.peakKiB, r.peakKiB);
        b.status = r.status;
    }
    return b;
}

std::string fixture(const std::string& name)
{
    for (const char* dir : { MOONQUARRY_SOURCE_DIR "/../shared/fixtures/rar/", MOONQUARRY_SOURCE_DIR "/../../shared/fixtures/rar/" })
        if (fs::exists(std::string(dir) + name))
            return std::string(dir) + name;
    return {};
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void extraction(const std::string& name, std::uint64_t unpacked, bool& allMet)
{
    const std::string path = fixture(name);
    if (path.empty()) {
        std::printf("%s: fixture missing\n", name.c_str());
        allMet = false;
        return;
    }
    // The player reads a scrambled data file: make one of the fixture.
    const std::vector<std::uint8_t> archive = readFile(path);
    std::vector<std::uint8_t> data;
    appendScrambledArchive(data, archive);
    const std::string dataFile = (fs::temp_directory_path() / ("moonquarry-bench-" + name + ".dat")).string();
    std::ofstream(dataFile, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));

    const Run ours = best(5, [&] {
        try {
            ArchiveStream stream(dataFile);
            FileTable table(stream);
            return table.entries().empty() ? 1 : 0;
        } catch (const char*) {
            return 2;
        }
    });
    const Run unrar = best(5, [&] {
        execlp("unrar", "unrar", "t", "-idq", path.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    fs::remove(dataFile);

    const double ratio = ours.seconds / unrar.seconds;
    const double budgetKiB = double(archive.size() + unpacked) / 1024 + 64 * 1024;
    const bool met = ours.status == 0 && unrar.status == 0 && ratio <= 1.1 && ours.peakKiB <= budgetKiB;
    allMet = allMet && met;
    std::printf("extract %-30s ours %.3f s (wall %.3f), unrar t %.3f s (wall %.3f): ratio %.2f (target <= 1.10); peak %ld KiB, "
                "budget %.0f KiB (packed + unpacked + 64 MiB): %.2f of it%s\n",
        name.c_str(), ours.seconds, ours.wall, unrar.seconds, unrar.wall, ratio, ours.peakKiB, budgetKiB, ours.peakKiB / budgetKiB,
        met ? "" : "  [target missed]");
}

std::uint64_t gzipSize(const std::vector<std::uint8_t>& bytes)
{
    const std::string path = (fs::temp_directory_path() / "moonquarry-bench-gzip.in").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    FILE* pipe = popen(("gzip -6 -c '" + path + "' | wc -c").c_str(), "r");
    unsigned long long size = 0;
    if (!pipe || std::fscanf(pipe, "%llu", &size) != 1)
        size = 0;
    if (pipe)
        pclose(pipe);
    fs::remove(path);
    return size;
}

void compression(bool& allMet)
{
    const std::string demo = MOONQUARRY_BINARY_DIR "/bin/sample-demo";
    std::vector<PackFile> files;
    try {
        ArchiveStream stream(demo);
        FileTable table(stream);
        for (const auto& [name, data] : table.entries())
            files.push_back({ name, std::vector<std::uint8_t>(data.begin(), data.end()) });
    } catch (...) {
        std::printf("compression: the sample demo (%s) is not built\n", demo.c_str());
        allMet = false;
        return;
    }
    std::uint64_t input = 0, gzipEach = 0;
    std::vector<std::uint8_t> all;
    for (const PackFile& f : files) {
        input += f.data.size();
        gzipEach += gzipSize(f.data);
        all.insert(all.end(), f.data.begin(), f.data.end());
    }
    const std::uint64_t gzipAll = gzipSize(all);

    for (const bool solid : { false, true }) {
        std::uint64_t size = 0;
        double seconds = 1e9;
        for (int i = 0; i < 5; ++i) {
            timespec a {}, b {};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
            size = buildArchive(files, solid, false).size();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
            seconds = std::min(seconds, double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9);
        }
        const std::uint64_t baseline = solid ? gzipAll : gzipEach;
        const double mbps = double(input) / 1e6 / seconds;
        const bool met = size <= baseline && mbps >= 10;
        allMet = allMet && met;
        std::printf("compress sample demo (%zu files, %llu bytes) %s: demopack %llu bytes (archive with headers), "
                    "gzip -6 %s %llu bytes: ratio %.3f (target <= 1); %.1f MB/s (target >= 10)%s\n",
            files.size(), static_cast<unsigned long long>(input), solid ? "solid" : "per file",
            static_cast<unsigned long long>(size), solid ? "of all files as one stream" : "of each file, summed",
            static_cast<unsigned long long>(baseline), double(size) / double(baseline), mbps, met ? "" : "  [target missed]");
    }
}

} // namespace

int main()
{
    bool allMet = true;
    extraction("rar_multi_lzss_blocks.rar", 20131111, allMet);
    extraction("rar_ppmd_lzss_conversion.rar", 241647978, allMet);
    compression(allMet);
    std::printf(allMet ? "all targets met\n" : "some targets missed\n");
    return allMet ? 0 : 1;
}
