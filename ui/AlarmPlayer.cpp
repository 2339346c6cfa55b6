#include "ui/AlarmPlayer.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

AlarmPlayer::AlarmPlayer(QObject *parent)
    : QObject(parent)
{}

bool AlarmPlayer::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    file.close();
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
    }
    m_effect->setSource(QUrl::fromLocalFile(path));
    return true;
}

void AlarmPlayer::play()
{
    if (!m_effect) {
        return; // no sound loaded: the program goes on silent
    }
    ++m_plays;
    if (m_effect->isPlaying()) {
        m_effect->stop();
    }
    m_effect->play();
}
