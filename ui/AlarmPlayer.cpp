/*
 * Checks that a file is a WAV with audio in it, then gives its path to a QSoundEffect to play.
 * load() returns an empty string on success, even without an audio output, and otherwise the
 * reason for the failure. play() does nothing until one load has succeeded; a later failed load
 * leaves the earlier sound in place.
 */
#include "ui/AlarmPlayer.h"

#include "ui/Log.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

// The quint8 casts stop bytes from 0x80 up being sign-extended into the higher bits; the caller
// ensures four bytes from `at`.
quint32 le32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

quint16 le16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

} // namespace

// Walks the chunks forward from the current position, so "fmt " must come before "data"; chunks
// with other ids are skipped.
bool IsWaveSound(QIODevice &file)
{
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
        return false;
    }
    // The player reads the sound itself, asynchronously, and says nothing when it cannot: check
    // here that there is something to play.
    const auto skip = [&file](qint64 n) { return n == 0 || file.skip(n) == n; };
    bool format = false;
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() < 8) {
            return false;
        }
        const QByteArray id = header.first(4);
        // Held in 64 bits so that adding the pad byte to a size of 0xFFFFFFFF cannot wrap.
        const qint64 size = le32(header, 4);
        if (id == "fmt ") {
            const QByteArray fmt = file.read(qMin<qint64>(size, 16));
            if (fmt.size() < 16) {
                return false;
            }
            const quint16 kind = le16(fmt, 0);
            const quint16 channels = le16(fmt, 2);
            const quint32 rate = le32(fmt, 4);
            const quint16 bits = le16(fmt, 14);
            // Accepts PCM (1), IEEE float (3) and extensible (0xFFFE).
            format = (kind == 1 || kind == 3 || kind == 0xFFFE) && channels > 0 && rate > 0 &&
                     bits > 0 && bits % 8 == 0;
            if (!format) {
                return false;
            }
            // Chunks are padded to an even length: size 17 leaves 1 byte plus 1 pad to skip.
            if (!skip(size - 16 + (size & 1))) {
                return false;
            }
        } else if (id == "data") {
            // Reading one byte rejects a file that ends right after the data header.
            return format && size > 0 && !file.read(1).isEmpty();
        } else if (!skip(size + (size & 1))) {
            return false;
        }
    }
}

AlarmPlayer::AlarmPlayer(QObject *parent)
    : QObject(parent)
{}

QString AlarmPlayer::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return file.errorString();
    }
    if (!IsWaveSound(file)) {
        return QStringLiteral("no es un sonido WAV que se pueda reproducir");
    }
    file.close();
    // Set before the output check, so play() still counts when there is no device.
    m_loaded = true;
    // With no sound server the toolkit would say so at every start in words of its own.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        if (!m_toldSilent) {
            qCWarning(lcUi) << "no audio output: the alarm sound is unavailable";
            m_toldSilent = true;
        }
        return {};
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
    }
    m_effect->setSource(QUrl::fromLocalFile(path));
    return {};
}

void AlarmPlayer::play()
{
    if (!m_loaded) {
        return; // no sound loaded: the program goes on silent
    }
    ++m_plays;
    if (!m_effect) {
        return; // no audio output
    }
    if (m_effect->isPlaying()) {
        m_effect->stop();
    }
    m_effect->play();
}
