#pragma once

#include <QString>

class QFileDevice;

/// `message` followed by ": " and `reason`, the system's words for why something failed ("No
/// space left on device"); `message` alone when there are none.
[[nodiscard]] QString WithReason(const QString &message, const QString &reason);

/// Why an operation on `file` failed. `savedErrno` is errno taken right after the failing call:
/// a short write (a full disk, a file-size limit) sets no error on the file, and only the
/// system's error number tells why.
[[nodiscard]] QString FileFailureReason(const QFileDevice &file, int savedErrno);
