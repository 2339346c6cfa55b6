/*
 * Raises the process's soft limit on open descriptors to its hard limit and returns the one in
 * force, 0 if unreadable or unlimited.
 */
#include "app/FileLimit.h"

#include <sys/resource.h>

long long RaiseOpenFileLimit()
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<long long>(limit.rlim_cur);
}
