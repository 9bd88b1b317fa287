// The settings file: three "name=value" lines.
#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string defaultPath()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".";
    return base + "/Tarvelle/Nimbrel.conf";
}

// A whole decimal number that fits 32 bits unsigned, and nothing else.
bool parseDword(const std::string& text, DWORD& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value > 0xFFFFFFFFull)
        return false;
    out = DWORD(value);
    return true;
}

// The settings are three short lines; anything bigger is not a settings file.
constexpr off_t maxSettingsBytes = 65536;

// The whole file when it is a regular file of a sane size, else nothing. Opened without
// waiting, so that a FIFO in its place does not hold the start up, and never read
// beyond the size it had (a link to a device such as /dev/zero is no regular file).
std::string readSmallFile(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return {};
    struct stat status { };
    std::string text;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= maxSettingsBytes) {
        text.resize(std::size_t(status.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(file, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        text.resize(done);
    }
    ::close(file);
    return text;
}

bool makeDirectories(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}

SettingsStore::SettingsStore()
    : path_(defaultPath())
{
}

SettingsStore::SettingsStore(std::string path)
    : path_(std::move(path))
{
}

StoredSettings SettingsStore::load() const
{
    StoredSettings settings;
    std::istringstream in(readSmallFile(path_));
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (name == "Last Adapter") {
            parseDword(value, settings.lastAdapter);
        } else if (name == "Last Sound Device") {
            parseDword(value, settings.lastSoundDevice);
        } else if (name == "Last Mode") {
            std::istringstream fields(value);
            std::string w, h, r, f, extra;
            StoredMode mode;
            if (fields >> w >> h >> r >> f && !(fields >> extra) && parseDword(w, mode.width)
                && parseDword(h, mode.height) && parseDword(r, mode.refreshRate) && parseDword(f, mode.format))
                settings.lastMode = mode;
        }
    }
    return settings;
}

bool SettingsStore::save(const StoredSettings& settings) const
{
    if (!makeDirectories(path_))
        return false;
    const std::string temporary = path_ + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "Last Adapter=" << settings.lastAdapter << "\n"
            << "Last Mode=" << settings.lastMode.width << ' ' << settings.lastMode.height << ' '
            << settings.lastMode.refreshRate << ' ' << settings.lastMode.format << "\n"
            << "Last Sound Device=" << settings.lastSoundDevice << "\n";
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
