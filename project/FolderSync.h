#pragma once

#include <QString>

namespace platform {
/// Makes the names in `folder` durable: a file renamed into it stays renamed after a power cut.
/// False when the system refuses.
[[nodiscard]] bool SyncFolder(const QString &folder);
} // namespace platform

/// Makes `folder` with the parents it lacks, each made one durable in its parent. False when it
/// is no folder afterwards or a parent could not be synced.
bool MakeFolder(const QString &folder);
