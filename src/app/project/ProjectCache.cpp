// Files and compiled texts of a project kept between compiles.
#include "app/project/ProjectCache.h"

#include "app/project/ProjectCompiler.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>

namespace {

std::int64_t nanoseconds(const timespec& time)
{
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

const ProjectCache::Bytes& ProjectCache::read(const std::filesystem::path& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        throw ProjectError(path.string(), 0, "cannot be read");
    const Stamp stamp { std::uintmax_t(status.st_dev), std::uintmax_t(status.st_ino),
        std::uintmax_t(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim) };
    File& file = files_[path.string()];
    file.used = true;
    if (file.stamp == stamp && stamp.node != 0)
        return file.bytes;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        files_.erase(path.string());
        throw ProjectError(path.string(), 0, "cannot be read");
    }
    Bytes bytes(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) {
        files_.erase(path.string());
        throw ProjectError(path.string(), 0, "cannot be read");
    }
    ++filesRead_;
    file.bytes = std::move(bytes);
    // A file written again within the clock's resolution after it was read keeps its
    // stamp: a stamp that is not yet in the past is not trusted.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = nanoseconds(now) - stamp.changed > 50'000'000;
    file.stamp = settled ? stamp : Stamp {};
    return file.bytes;
}

const ProjectCache::Compiled& ProjectCache::compiled(
    const std::string& source, const std::string& text, const std::function<Compiled()>& compile)
{
    Text& entry = texts_[source];
    entry.used = true;
    if (entry.made && entry.text == text)
        return entry.out;
    entry.made = false;
    entry.out = compile();
    entry.text = text;
    entry.made = true;
    ++textsCompiled_;
    return entry.out;
}

namespace {

// Drops the entries not used since the last sweep, and marks the others unused.
template <typename Map> void keepUsed(Map& entries)
{
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.used) {
            it->second.used = false;
            ++it;
        } else {
            it = entries.erase(it);
        }
    }
}

} // namespace

void ProjectCache::sweep()
{
    keepUsed(files_);
    keepUsed(texts_);
}
