#pragma once

#include <QString>

namespace platform {
/// Makes the names in `folder` durable: a file renamed into it stays renamed after a power cut.
/// False when the system refuses.
[[nodiscard]] bool SyncFolder(const QString &folder);
} // namespace platform
