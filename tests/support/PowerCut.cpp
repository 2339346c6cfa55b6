/*
 * Stands in for a disk that keeps only what was synced, by defining the C library's sync, rename
 * and unlink calls in the program and passing each on to the real one. record() takes the tree
 * under the root as the starting state, and successful syncs below it then append a snapshot of a
 * file's bytes or a folder's names to a list. restore() replays the first part of that list over
 * the starting state and writes the result out, walking from the root's inode. The calls share one
 * State behind a mutex, and record() has to come first, since it sets the root that paths are
 * compared with.
 */
#include "PowerCut.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Only the syncs change what a cut leaves, so only they are recorded; the other calls are
// interposed to keep the inodes of replaced and removed files alive, since a reused number would
// give a new file the data an old one had synced.

namespace {

// A name leads to an inode, not to bytes, so data synced under a temporary name is still found
// after a rename. With "tmp" synced as inode 7, renamed to "a" and the folder synced, the folder
// holds a -> 7 and the bytes are looked up under 7.
struct Entry
{
    ino_t ino = 0;
    bool folder = false;
};
using Names = std::map<std::string, Entry>;
using Data = std::shared_ptr<const std::string>;
using Listing = std::shared_ptr<const Names>;

// Either `data` or `names` is set, and a non-null `names` is what marks a folder, even an empty
// one.
struct Synced
{
    ino_t ino = 0;
    std::string path;
    Data data;     // a file's
    Listing names; // a folder's
};

struct Durable
{
    std::map<ino_t, Data> data;
    std::map<ino_t, Listing> names;

    // A later sync of the same inode replaces the earlier one, so syncs must be taken in the order
    // they were recorded.
    void take(const Synced &s)
    {
        if (s.names) {
            names[s.ino] = s.names;
        } else {
            data[s.ino] = s.data;
        }
    }
};

struct State
{
    // Not recursive: code that holds it must not call fsync, rename or unlink, which are
    // interposed below and would lock it again.
    std::mutex mutex;
    bool recording = false;
    bool refuseFolders = false;
    std::string root;
    std::string graveyard;
    // Inode numbers are unique only within one file system, so syncs on another device are
    // ignored.
    dev_t device = 0;
    ino_t rootIno = 0;
    // Names the links in the graveyard; record() does not reset it, so a second recording in the
    // same process does not reuse a name.
    int buried = 0;
    Durable start;
    std::vector<Synced> syncs;
};

// Built on first use, so an interposed call made during static initialisation already finds it
// ready.
State &state()
{
    static State s;
    return s;
}

// RTLD_NEXT skips this program's own definition; looking the name up normally would find the
// interposed function and recurse.
template<typename F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool readFile(const std::string &path, std::string &out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return n == 0;
}

// Never returns null: a folder that cannot be opened gives an empty listing. Links are not
// followed, and only folders and regular files are listed.
Listing readFolder(const std::string &path)
{
    auto names = std::make_shared<Names>();
    DIR *dir = ::opendir(path.c_str());
    if (!dir) {
        return names;
    }
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
            (*names)[name] = Entry{st.st_ino, S_ISDIR(st.st_mode)};
        }
    }
    ::closedir(dir);
    return names;
}

void takeTree(Durable &durable, const std::string &path, ino_t ino)
{
    Listing names = readFolder(path);
    durable.names[ino] = names;
    for (const auto &[name, entry] : *names) {
        const std::string child = path + '/' + name;
        if (entry.folder) {
            takeTree(durable, child, entry.ino);
        } else {
            auto data = std::make_shared<std::string>();
            readFile(child, *data);
            durable.data[entry.ino] = data;
        }
    }
}

// True only strictly below the root, not for the root itself. The check for '/' keeps siblings
// out: with root "/tmp/a", "/tmp/ab/x" matches the prefix but has 'b' where the slash must be.
bool under(const State &s, const std::string &path)
{
    return path.size() > s.root.size() && path.compare(0, s.root.size(), s.root) == 0 &&
           path[s.root.size()] == '/';
}

// Resolves a path as the *at calls do, against `dirFd` unless it is absolute. Failure gives an
// empty string, which under() rejects.
std::string absolute(int dirFd, const char *path)
{
    if (!path) {
        return {};
    }
    if (path[0] == '/') {
        return path;
    }
    char base[PATH_MAX];
    if (dirFd == AT_FDCWD) {
        if (!::getcwd(base, sizeof base)) {
            return {};
        }
    } else {
        const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
        // readlink() writes no terminator, so one byte is kept back for it.
        const ssize_t n = ::readlink(link.c_str(), base, sizeof base - 1);
        if (n < 0) {
            return {};
        }
        base[n] = '\0';
    }
    return std::string(base) + '/' + path;
}

// Depends on the root but not on `recording`, so folder syncs can still be refused after stop().
bool refused(int fd)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    struct stat st;
    if (!s.refuseFolders || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
    if (n < 0) {
        return false;
    }
    target[n] = '\0';
    return target == s.root || under(s, target);
}

void synced(int fd)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    if (!s.recording) {
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != s.device) {
        return;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
    if (n < 0) {
        return;
    }
    target[n] = '\0';
    Synced sync;
    sync.ino = st.st_ino;
    sync.path = target;
    if (sync.path != s.root && !under(s, sync.path)) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        // Read through /proc/self/fd rather than the path, which reaches the open inode whatever
        // its name is now. For a file this opens a descriptor of its own, so a write-only `fd`
        // will do and its offset stays put.
        sync.names = readFolder(self);
    } else if (S_ISREG(st.st_mode)) {
        auto data = std::make_shared<std::string>();
        readFile(self, *data);
        sync.data = data;
    } else {
        return;
    }
    s.syncs.push_back(std::move(sync));
}

// Must run before the real call, while the path still leads to the old file. The extra hard link
// keeps that inode in use; folders cannot be hard-linked and are passed over.
void bury(const std::string &path)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    struct stat st;
    if (!s.recording || !under(s, path) || ::lstat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return;
    }
    const std::string grave = s.graveyard + '/' + std::to_string(++s.buried);
    (void)::link(path.c_str(), grave.c_str());
}

// Creates only what is inside `path`, which must already exist. Each name is joined with the last
// synced data of its inode.
bool build(const Durable &durable, ino_t folder, const QString &path, QString *error)
{
    const auto found = durable.names.find(folder);
    if (found == durable.names.end()) {
        return true; // made but never synced: empty
    }
    for (const auto &[name, entry] : *found->second) {
        const QString child = path + '/' + QString::fromStdString(name);
        if (entry.folder) {
            if (!QDir().mkdir(child) || !build(durable, entry.ino, child, error)) {
                *error = "cannot make " + child;
                return false;
            }
            continue;
        }
        QFile file(child);
        const auto data = durable.data.find(entry.ino);
        const QByteArray bytes = data == durable.data.end()
                                     ? QByteArray() // named, its data never synced
                                     : QByteArray::fromStdString(*data->second);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            *error = "cannot write " + child;
            return false;
        }
    }
    return true;
}

// A sync of `fd` by the system's own `real`, refused when the test says so, recorded when done.
int syncThrough(int (*real)(int), int fd)
{
    if (refused(fd)) {
        errno = EIO;
        return -1;
    }
    const int result = real(fd);
    // A failed sync adds no snapshot, so a cut still shows what the previous successful one left.
    if (result == 0) {
        synced(fd);
    }
    return result;
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return syncThrough(real, fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return syncThrough(real, fd);
}

int rename(const char *from, const char *to) noexcept
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    bury(absolute(AT_FDCWD, to));
    return real(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) noexcept
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    bury(absolute(toDir, to));
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) noexcept
{
    static const auto real =
        next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2");
    // With RENAME_NOREPLACE the call fails if the target exists, so no inode can be freed.
    if (!(flags & RENAME_NOREPLACE)) {
        bury(absolute(toDir, to));
    }
    return real(fromDir, from, toDir, to, flags);
}

int unlink(const char *path) noexcept
{
    static const auto real = next<int (*)(const char *)>("unlink");
    bury(absolute(AT_FDCWD, path));
    return real(path);
}

int unlinkat(int dir, const char *path, int flags) noexcept
{
    static const auto real = next<int (*)(int, const char *, int)>("unlinkat");
    if (!(flags & AT_REMOVEDIR)) {
        bury(absolute(dir, path));
    }
    return real(dir, path, flags);
}

} // extern "C"

namespace PowerCut {

void record(const QString &root, const QString &graveyard)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    // Canonical because the /proc/self/fd links compared with it are already resolved; a root
    // given through a symbolic link would otherwise never match.
    s.root = QDir(root).canonicalPath().toStdString();
    s.graveyard = QDir(graveyard).canonicalPath().toStdString();
    struct stat st;
    ::stat(s.root.c_str(), &st);
    s.device = st.st_dev;
    s.rootIno = st.st_ino;
    s.start = {};
    takeTree(s.start, s.root, s.rootIno);
    s.syncs.clear();
    s.recording = true;
}

// Stays in force across record() and stop() until called with false.
void refuseFolderSyncs(bool refused)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    s.refuseFolders = refused;
}

void stop()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    s.recording = false;
}

int syncs()
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    return int(s.syncs.size());
}

// Works on a copy of the starting state, so cuts can be restored in any order. If a file held "a"
// at record() and was synced as "b" and then "c", 0 gives "a", 1 gives "b" and 2 or more gives
// "c".
bool restore(int syncs, const QString &image, QString *error)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    Durable durable = s.start;
    for (int i = 0; i < syncs && i < int(s.syncs.size()); ++i) {
        durable.take(s.syncs[size_t(i)]);
    }
    return build(durable, s.rootIno, image, error);
}

// Sync `index` is the last one included in restore(index + 1) and the first one lost in
// restore(index). An index out of range throws std::out_of_range from at().
QString describe(int index)
{
    State &s = state();
    const std::lock_guard lock(s.mutex);
    const Synced &sync = s.syncs.at(size_t(index));
    QString text = QString::fromStdString(sync.path);
    if (sync.names) {
        QStringList names;
        for (const auto &[name, entry] : *sync.names) {
            names << QString::fromStdString(name);
        }
        text += " holding " + names.join(", ");
    } else {
        text += QStringLiteral(" (%1 bytes)").arg(sync.data->size());
    }
    return text;
}

} // namespace PowerCut
