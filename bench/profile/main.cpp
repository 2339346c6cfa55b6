// Reading settings files far larger than the program writes: the peak memory the reader
// takes per byte of file, and its time, for files of many tiny sections and of one section of
// many keys. Each file is read in a child process of its own, so that each peak is its own.

#include "core/ProfileFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Shape
{
    const char *name;
    int count;
    bool sections; // `count` sections of one key each, or one section of `count` keys
};

const Shape Shapes[] = {
    {"sections_2000000", 2000000, true},
    {"sections_1000000", 1000000, true},
    {"keys_1400000", 1400000, false},
};

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Written in pieces: the parent stays small, so no child starts with a high peak.
qint64 writeShape(const Shape &shape, const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        std::exit(1);
    }
    QByteArray piece;
    if (!shape.sections) {
        piece = "[Big]\r\n";
    }
    for (int i = 0; i < shape.count; ++i) {
        if (shape.sections) {
            piece += "[s" + QByteArray::number(i) + "]\r\nk=1\r\n";
        } else {
            piece += "k" + QByteArray::number(i) + "=1\r\n";
        }
        if (piece.size() > 65536) {
            out.write(piece);
            piece.clear();
        }
    }
    piece += "[Last]\r\nk=1\r\n";
    out.write(piece);
    return out.size();
}

// In the child: the file read and one key of its last section looked up.
void measure(const Shape &shape, const QString &path, qint64 size)
{
    const long before = peakKb();
    QElapsedTimer timer;
    timer.start();
    const ProfileFile file(path);
    const bool read = file.readInteger(QStringLiteral("Last"), QStringLiteral("k"), 0) == 1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double grownMb = double(peakKb() - before) / 1024;
    std::printf("%s file_mb=%.1f read=%s peak_growth_mb=%.1f bytes_per_file_byte=%.2f "
                "read_s=%.3f\n",
                shape.name, double(size) / (1 << 20), read ? "yes" : "refused", grownMb,
                grownMb * (1 << 20) / double(size), seconds);
    std::fflush(stdout);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    bool ok = true;
    for (const Shape &shape : Shapes) {
        const QString path = dir.filePath(QString::fromLatin1(shape.name) + ".INI");
        const qint64 size = writeShape(shape, path);
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            measure(shape, path, size);
            _exit(0);
        }
        int status = 0;
        ok = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
             WEXITSTATUS(status) == 0 && ok;
        QFile::remove(path);
    }
    return ok ? 0 : 1;
}
