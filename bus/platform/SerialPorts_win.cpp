#include "bus/SerialPorts.h"

#include <qt_windows.h>

namespace platform {

// The ports Windows lists under HARDWARE\DEVICEMAP\SERIALCOMM, in the order it enumerates
// them; read-only, the key is never created.
bool SystemSerialPorts(QStringList &names)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        wchar_t data[256];
        DWORD dataSize = sizeof(data);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type,
                                      reinterpret_cast<LPBYTE>(data), &dataSize);
        if (rc != ERROR_SUCCESS) {
            break;
        }
        if (type == REG_SZ) {
            names.append(QString::fromWCharArray(data, int(dataSize / sizeof(wchar_t)))
                             .section(QChar(0), 0, 0));
        }
    }
    RegCloseKey(key);
    return true;
}

} // namespace platform
