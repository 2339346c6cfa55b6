#include "app/FileLimit.h"

// Sockets and files are handles here, with no small per-process limit.
long long RaiseOpenFileLimit()
{
    return 0;
}
