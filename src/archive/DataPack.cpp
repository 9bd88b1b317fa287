// The packer's folder walk, archive assembly, scrambling and safe extraction.
#include "archive/DataPack.h"

#include "archive/FileTable.h"
#include "archive/RarFormat.h"
#include "archive/RarWriter.h"
#include "archive/ScrambleKey.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    // tellg() gives -1 on failure; without the clamp to 0 that would become an enormous size.
    std::vector<std::uint8_t> bytes(std::size_t(std::max<std::streamoff>(size, 0)));
    // A short read sets the stream's fail state, so a file that shrank since it was measured
    // throws instead of ending in zeros.
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

std::uint32_t dosTime(const fs::path& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 0x21000000u;
    struct tm t {};
    localtime_r(&st.st_mtime, &t);
    // tm_year counts from 1900, and the packed form has no room for years before 1980, so older
    // files get the same fixed value as files that stat() fails on.
    if (t.tm_year < 80)
        return 0x21000000u;
    // Local time, with seconds halved to fit five bits: 2024-03-05 10:20:31 packs year 44, month
    // 3, day 5, 10, 20 and 15 into 0x5865528F. An odd second is lost.
    return std::uint32_t(t.tm_year - 80) << 25 | std::uint32_t(t.tm_mon + 1) << 21 | std::uint32_t(t.tm_mday) << 16
        | std::uint32_t(t.tm_hour) << 11 | std::uint32_t(t.tm_min) << 5 | std::uint32_t(t.tm_sec / 2);
}

void writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode)
{
    // The temporary file lies beside the target, so rename() stays on one file system and swaps it
    // in as a single step. Until then the old file at path is untouched.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is tried again.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(errno));
        }
        done += std::size_t(n);
    }
    // The mode given to open() is reduced by the umask and ignored when the temporary file already
    // existed, so it is set again here.
    fchmod(fd, mode);
    // close() can report a late write error. It is tested first, so such a file is removed and
    // never renamed over the target.
    if (::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
}

}

std::vector<PackFile> collectFiles(const std::string& dir)
{
    const fs::path root(dir);
    if (!fs::is_directory(root))
        throw std::runtime_error("not a folder: " + dir);
    std::vector<PackFile> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file())
            continue;
        PackFile f;
        f.name = item.path().lexically_relative(root).generic_string();
        std::replace(f.name.begin(), f.name.end(), '/', '\\');
        f.data = readWholeFile(item.path());
        f.dosTime = dosTime(item.path());
        files.push_back(std::move(f));
    }
    // A folder walk has no fixed order; sorting gives the same folder the same archive order each
    // time. The compare is by bytes, after the separators were changed.
    std::sort(files.begin(), files.end(), [](const PackFile& a, const PackFile& b) { return a.name < b.name; });
    return files;
}

std::vector<std::uint8_t> buildArchive(const std::vector<PackFile>& files, bool solid, bool store)
{
    std::size_t total = 0;
    for (const PackFile& f : files)
        total += f.data.size();
    // Storing overrides solid. The size passed is the total of the data, capped at the encoder's
    // window size, so a small pack does not ask for a full window.
    RarWriter writer(solid && !store, std::min<std::size_t>(total, RarEncoder::windowSize));
    for (const PackFile& f : files)
        writer.addFile(f.name, f.data.data(), f.data.size(), store ? RarWriter::Method::store : RarWriter::Method::compress,
            f.dosTime);
    return writer.finish();
}

void appendScrambledArchive(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& archive)
{
    // Must come before the cast to 32 bits below, which could otherwise cut the length.
    if (archive.size() > scramble::maxArchiveLength)
        throw std::runtime_error("archive too large for the length trailer");
    const std::size_t at = out.size();
    out.insert(out.end(), archive.begin(), archive.end());
    // Scrambling starts at offset 0 from the archive's first byte, not the file's, to match
    // ArchiveStream::read, which unscrambles at position_ - start_. Bytes already in out stay as
    // they are.
    scramble::scramble(out.data() + at, archive.size(), 0);
    std::uint8_t trailer[4];
    rar::put32(trailer, scramble::trailerFor(std::uint32_t(archive.size())));
    // ArchiveStream::open takes the file's last four bytes as the trailer, so nothing may be
    // appended after this.
    out.insert(out.end(), trailer, trailer + 4);
}

PackSummary packDirectory(const std::string& dir, const std::string& out, const PackOptions& options)
{
    const std::vector<PackFile> files = collectFiles(dir);
    PackSummary summary;
    summary.files = files.size();
    for (const PackFile& f : files)
        summary.unpackedBytes += f.data.size();
    const std::vector<std::uint8_t> archive = buildArchive(files, options.solid, options.store);
    summary.archiveBytes = archive.size();
    std::vector<std::uint8_t> bytes;
    // With a 1000-byte player and a 500-byte archive the output is 1504 bytes, and the reader
    // finds the archive from 1000 to 1500. With dataOnly the archive starts at 0.
    if (!options.dataOnly)
        bytes = readWholeFile(options.player);
    appendScrambledArchive(bytes, archive);
    summary.outputBytes = bytes.size();
    writeFileAtomically(out, bytes, options.dataOnly ? 0644 : 0755);
    return summary;
}

std::unique_ptr<ArchiveStream> openAnyArchive(const std::string& path)
{
    std::uint8_t head[sizeof rar::marker] = {};
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + path);
        in.read(reinterpret_cast<char*>(head), sizeof head);
    }
    // Anything that does not begin with the marker is opened as scrambled, and the trailer check
    // in ArchiveStream decides whether it holds an archive.
    const bool plain = std::memcmp(head, rar::marker, sizeof head) == 0;
    // ArchiveStream throws a plain const char* for a corrupt file, not a std::exception, so
    // callers have to catch both kinds.
    return std::make_unique<ArchiveStream>(path, plain ? ArchiveStream::Layout::plain : ArchiveStream::Layout::scrambled);
}

namespace {

// The parts of an archive name, or nothing when the name would leave the folder.
bool safeParts(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    std::string part;
    auto flush = [&] {
        // Empty and "." parts vanish, so "\a//./b" gives a and b, and a leading separator does not
        // make the name absolute.
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    };
    for (char c : name) {
        if (c == '\\' || c == '/')
            flush();
        else
            part += c;
    }
    flush();
    if (parts.empty())
        return false;
    // A ".." part is refused, not resolved, so "a/../b" is turned down even though it would stay
    // inside. Only whole parts count: "a..b" passes.
    for (const std::string& p : parts)
        if (p == ".." || p.find(':') != std::string::npos)
            return false;
    return true;
}

// Owns one descriptor and closes it when the scope ends, also on continue or a throw. Copying is
// off because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) { }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}

ExtractSummary extractTable(const FileTable& table, const std::string& dir)
{
    ExtractSummary summary;
    fs::create_directories(dir);
    // dir itself may be a symbolic link; only the parts below it are opened with O_NOFOLLOW.
    const Fd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        throw std::runtime_error("cannot open folder " + dir);
    std::vector<std::string> parts;
    for (const auto& [name, data] : table.entries()) {
        if (!safeParts(name, parts)) {
            summary.refused.push_back(name);
            continue;
        }
        // Walk down one folder at a time, never through a symbolic link.
        int at = ::dup(root.get());
        // The walk closes each folder as it leaves it, so it starts on a duplicate and root stays
        // open for the next name.
        bool ok = at >= 0;
        // Stops before the last part, which is the file: for a\b\c.txt it enters a and b.
        for (std::size_t i = 0; ok && i + 1 < parts.size(); ++i) {
            // The result is ignored because the folder may already exist. The openat() below
            // decides, and fails if a file or a link stands there.
            mkdirat(at, parts[i].c_str(), 0755);
            const int next = openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(at);
            // On failure this is -1, so there is nothing left to close when the name is refused.
            at = next;
            ok = at >= 0;
        }
        if (!ok) {
            summary.refused.push_back(name);
            continue;
        }
        const Fd folder(at);
        // An existing file is emptied and overwritten, while a link in its place makes the open
        // fail.
        const Fd file(openat(folder.get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0) {
            // The list thus also holds names whose file or folder could not be opened, not only
            // those safeParts() turns down.
            summary.refused.push_back(name);
            continue;
        }
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(file.get(), data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A failed write ends the whole extraction, unlike a refused name; files written
            // before it stay on disk.
            if (n <= 0)
                throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
            done += std::size_t(n);
        }
        ++summary.written;
    }
    return summary;
}
