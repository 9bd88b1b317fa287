// Data-archive benchmarks, each as a ratio against a named baseline in one run:
//  - extraction of two RAR fixtures through our stream and table, against `unrar t`
//    on the same archive (time; peak memory against packed + unpacked + 64 MiB);
//  - demopack's encoder on the sample demo's data against `gzip -6` (sizes), and its
//    speed in MB/s.
//
// Extraction is timed as whole processes on both sides: `demopack list` on a data file
// made of the fixture (our stream, unscrambling and file table) against `unrar t -idq`
// on the plain fixture, run in turn so that both see the same machine, many times, and
// compared by the median of the pairwise ratios. `unrar t` decompresses and checks the
// CRCs but keeps nothing; we also hold every unpacked byte in memory, so our side does
// that much more work by necessity (the kernel clearing the fresh pages, one copy).
// For scale, `unrar x` into a memory-backed folder (/dev/shm) is timed too: the same
// decompression with every byte kept in memory.
#include "archive/ArchiveStream.h"
#include "archive/DataPack.h"
#include "archive/FileTable.h"
#include "archive/RarWriter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double cpu = 0; // user + system seconds of the process
    double wall = 0;
    long peakKiB = 0;
    int status = -1;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs a program as its own process, its output thrown away.
Run runProcess(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    r.peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string fixture(const std::string& name)
{
    const std::string path = MOONQUARRY_SOURCE_DIR "/tests/fixtures/rar/" + name;
    return fs::exists(path) ? path : std::string();
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void extraction(const std::string& name, std::uint64_t unpacked, int pairs, bool& allMet)
{
    const std::string path = fixture(name);
    const std::string demopack = MOONQUARRY_BINARY_DIR "/bin/demopack";
    if (path.empty() || !fs::exists(demopack)) {
        std::printf("%s: fixture or demopack missing\n", name.c_str());
        allMet = false;
        return;
    }
    // The player reads a scrambled data file: make one of the fixture.
    const std::vector<std::uint8_t> archive = readFile(path);
    std::vector<std::uint8_t> data;
    appendScrambledArchive(data, archive);
    const std::string dataFile = (fs::temp_directory_path() / ("moonquarry-bench-" + name + ".dat")).string();
    std::ofstream(dataFile, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));

    const std::vector<std::string> ours { demopack, "list", dataFile };
    const std::vector<std::string> unrar { "unrar", "t", "-idq", path };
    const fs::path shm = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const std::string extractDir = (shm / ("moonquarry-bench-" + name + ".out")).string() + "/";
    const std::vector<std::string> unrarToMemory { "unrar", "x", "-o+", "-idq", path, extractDir };
    runProcess(ours); // warm the page cache and the loader for both
    runProcess(unrar);
    std::vector<double> oursCpu, oursWall, unrarCpu, unrarWall, cpuRatio, wallRatio, memoryCpuRatio, memoryWallRatio;
    long peakKiB = 0, unrarPeakKiB = 0;
    bool ok = true;
    for (int i = 0; i < pairs; ++i) {
        const Run a = runProcess(ours);
        const Run b = runProcess(unrar);
        ok = ok && a.status == 0 && b.status == 0;
        oursCpu.push_back(a.cpu);
        oursWall.push_back(a.wall);
        unrarCpu.push_back(b.cpu);
        unrarWall.push_back(b.wall);
        if (b.cpu > 0)
            cpuRatio.push_back(a.cpu / b.cpu);
        wallRatio.push_back(a.wall / b.wall);
        peakKiB = std::max(peakKiB, a.peakKiB);
        unrarPeakKiB = std::max(unrarPeakKiB, b.peakKiB);
    }
    // Apart from the pairs above: the extracted files held in /dev/shm change which
    // memory the next process gets.
    for (int i = 0; i < (pairs + 2) / 3; ++i) {
        const Run a = runProcess(ours);
        const Run c = runProcess(unrarToMemory);
        if (a.status == 0 && c.status == 0 && c.cpu > 0) {
            memoryCpuRatio.push_back(a.cpu / c.cpu);
            memoryWallRatio.push_back(a.wall / c.wall);
        }
    }
    fs::remove(dataFile);
    fs::remove_all(extractDir);

    const double cpu = median(cpuRatio), wall = median(wallRatio);
    const double budgetKiB = double(archive.size() + unpacked) / 1024 + 64 * 1024;
    const bool memoryMet = peakKiB <= budgetKiB;
    allMet = allMet && ok && wall <= 1.1 && cpu <= 1.1 && memoryMet;
    std::printf("extract %s (%d pairs, whole processes, medians):\n"
                "  ours    cpu %.3f s  wall %.3f s  peak %ld KiB\n"
                "  unrar t cpu %.3f s  wall %.3f s  peak %ld KiB\n"
                "  ratio   cpu %.3f%s  wall %.3f%s  (target <= 1.10)\n"
                "  peak    %ld KiB of a budget of %.0f KiB (packed + unpacked + 64 MiB): %.2f of it%s%s\n"
                "  for scale, against unrar x into %s (output kept in memory): cpu %.3f  wall %.3f\n",
        name.c_str(), pairs, median(oursCpu), median(oursWall), peakKiB, median(unrarCpu), median(unrarWall), unrarPeakKiB,
        cpu, cpu <= 1.1 ? "" : " [missed]", wall, wall <= 1.1 ? "" : " [missed]", peakKiB, budgetKiB, peakKiB / budgetKiB,
        memoryMet ? "" : " [missed]", ok ? "" : "\n  a run failed", shm.c_str(), median(memoryCpuRatio), median(memoryWallRatio));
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

    // gzip's own speed on the same bytes, for scale (whole process, output discarded).
    const std::string allPath = (fs::temp_directory_path() / "moonquarry-bench-gzip-all.in").string();
    std::ofstream(allPath, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
    std::vector<double> gzipCpu;
    for (int i = 0; i < 9; ++i)
        gzipCpu.push_back(runProcess({ "gzip", "-6", "-c", allPath }).cpu);
    fs::remove(allPath);

    for (const bool solid : { false, true }) {
        std::uint64_t size = 0;
        std::vector<double> cpu, wall;
        for (int i = 0; i < 9; ++i) {
            timespec a {}, b {};
            const auto start = std::chrono::steady_clock::now();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
            size = buildArchive(files, solid, false).size();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
            wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back(double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9);
        }
        const std::uint64_t baseline = solid ? gzipAll : gzipEach;
        const double mbps = double(input) / 1e6 / median(cpu);
        const bool met = size <= baseline && mbps >= 10;
        allMet = allMet && met;
        std::printf("compress sample demo (%zu files, %llu bytes) %s: demopack %llu bytes (archive with headers), "
                    "gzip -6 %s %llu bytes: ratio %.3f (target <= 1); %.1f MB/s of cpu time, %.1f MB/s wall (medians of 9; "
                    "target >= 10); gzip -6 process on all files %.1f MB/s%s\n",
            files.size(), static_cast<unsigned long long>(input), solid ? "solid" : "per file",
            static_cast<unsigned long long>(size), solid ? "of all files as one stream" : "of each file, summed",
            static_cast<unsigned long long>(baseline), double(size) / double(baseline), mbps, double(input) / 1e6 / median(wall),
            double(input) / 1e6 / median(gzipCpu), met ? "" : "  [target missed]");
    }
}

} // namespace

int main()
{
    bool allMet = true;
    const int pairs = std::getenv("ARCHIVE_BENCH_PAIRS") ? std::max(1, std::atoi(std::getenv("ARCHIVE_BENCH_PAIRS"))) : 15;
    extraction("rar_multi_lzss_blocks.rar", 20131111, pairs, allMet);
    extraction("rar_ppmd_lzss_conversion.rar", 241647978, pairs, allMet);
    compression(allMet);
    std::printf(allMet ? "all targets met\n" : "some targets missed\n");
    return allMet ? 0 : 1;
}
