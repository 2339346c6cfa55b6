#pragma once

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <memory>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/// A datagram socket of the test's own that plays the service manager: its path is what
/// NOTIFY_SOCKET names, and take() reads what was told since.
class NotifySocket
{
public:
    NotifySocket()
    {
        m_path = m_dir.filePath(QStringLiteral("notify")).toLocal8Bit();
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.constData(), sizeof(address.sun_path) - 1);
        if (m_fd >= 0 &&
            ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        // Read as it comes, as a manager does: a full queue would hold the sender up.
        if (m_fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { receive(); });
        }
    }
    ~NotifySocket()
    {
        m_notifier.reset();
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    [[nodiscard]] QByteArray path() const { return m_path; }
    /// Every datagram received since the last call, oldest first.
    QList<QByteArray> take()
    {
        receive();
        return std::exchange(m_new, {});
    }
    /// Every datagram received so far.
    const QList<QByteArray> &all()
    {
        receive();
        return m_all;
    }

private:
    void receive()
    {
        char buffer[4096];
        for (ssize_t n; m_fd >= 0 && (n = ::recv(m_fd, buffer, sizeof(buffer), 0)) >= 0;) {
            m_new.append(QByteArray(buffer, n));
            m_all.append(m_new.last());
        }
    }
    QTemporaryDir m_dir;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<QByteArray> m_new;
    QByteArray m_path;
    QList<QByteArray> m_all;
    int m_fd = -1;
};
