#pragma once

#include <QString>

/// A folder as a power cut leaves it on a file system that keeps only what was synced: a file's
/// data as its last fsync (or fdatasync) found it, a folder's names as its last fsync found them,
/// nothing else. It interposes the program's own calls of fsync, fdatasync, rename and unlink, so
/// it works in the process that links it, with no file system of its own to mount.
namespace PowerCut {

/// Takes everything under `root` as on the disk and records each sync of a file or folder under it
/// from now on. Files renamed over or removed are linked into `graveyard` (outside `root`, on the
/// same file system) so that their inode numbers, by which the syncs are told apart, are not
/// reused while recording.
void record(const QString &root, const QString &graveyard);

/// While `refused`, a sync of a folder under the recorded root fails with EIO and changes nothing.
void refuseFolderSyncs(bool refused);

/// Stops recording; what was recorded stays for restore().
void stop();

/// The syncs recorded: a cut can fall before the first, between two, or after the last.
[[nodiscard]] int syncs();

/// Writes into the empty folder `image` what `root` holds after a cut that followed the first
/// `syncs` syncs. False, with the reason in `error`, when it cannot.
[[nodiscard]] bool restore(int syncs, const QString &image, QString *error);

/// What the sync numbered `index` (from 0) made durable, for a failing test to say where it cut.
[[nodiscard]] QString describe(int index);

} // namespace PowerCut
