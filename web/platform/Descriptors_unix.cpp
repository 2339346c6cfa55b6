/*
 * Works out how many more descriptors this process can open, as its soft limit less the entries in
 * its own descriptor directory.
 */
#include "web/Descriptors.h"

#include <cerrno>
#include <dirent.h>
#include <limits>
#include <sys/resource.h>

namespace platform {

long long FreeDescriptors()
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<long long>::max();
    }
    DIR *open = ::opendir("/proc/self/fd");
    if (!open) {
        open = ::opendir("/dev/fd");
    }
    if (!open) {
        // Refused for want of a descriptor: none is free.
        return errno == EMFILE || errno == ENFILE ? 0 : std::numeric_limits<long long>::max();
    }
    long long used = -1; // the listing's own
    while (const dirent *entry = ::readdir(open)) {
        // Skips "." and "..", which are not descriptors.
        if (entry->d_name[0] != '.') {
            ++used;
        }
    }
    ::closedir(open);
    // With 0, 1, 2 and the listing's 3 open, four entries leave `used` at 3, so a limit of 256
    // gives 253.
    return static_cast<long long>(limit.rlim_cur) - used;
}

} // namespace platform
