// The path of the running program.
#include "platform/ExecutablePath.h"

#include <climits>
#include <unistd.h>

// Reads the /proc/self/exe link, keeping its byte count because readlink adds no terminating zero;
// executableDirectory cuts that path at its last slash, or gives "." without one.
std::string executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, std::size_t(n));
}

std::string executableDirectory()
{
    const std::string path = executablePath();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
