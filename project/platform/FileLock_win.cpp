#include "project/FileLock.h"

#include <windows.h>

namespace platform {

namespace {
// Past any text the file holds, so that others can still read who holds it.
constexpr DWORD LockOffsetHigh = 1;
} // namespace

FileLockTaken LockFile(const QString &fileName, const QByteArray &text)
{
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(fileName.utf16()),
                                      GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {-1, false, QStringLiteral("error %1").arg(::GetLastError())};
    }
    OVERLAPPED at = {};
    at.OffsetHigh = LockOffsetHigh;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            return {-1, true, {}};
        }
        return {-1, false, QStringLiteral("error %1").arg(error)};
    }
    DWORD written = 0;
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        ::SetEndOfFile(file)) {
        ::WriteFile(file, text.constData(), DWORD(text.size()), &written, nullptr);
    }
    return {reinterpret_cast<qintptr>(file), false, {}};
}

void UnlockFile(qintptr handle, const QString &fileName)
{
    if (handle == -1) {
        return;
    }
    // The name stays: removing it while another waits to open it would fail that open.
    Q_UNUSED(fileName)
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace platform
