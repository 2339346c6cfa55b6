#include "web/Descriptors.h"

#include <limits>

namespace platform {

// Sockets are handles here, not numbers below a small per-process limit.
long long FreeDescriptors()
{
    return std::numeric_limits<long long>::max();
}

} // namespace platform
