#pragma once
// A pseudo-terminal opened by a test: the console's link opens the device side like any
// serial port, and the test plays the printer on the controller side.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        m_controller = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_controller < 0 || ::grantpt(m_controller) != 0 || ::unlockpt(m_controller) != 0)
            return;
        makeRaw(m_controller);
        m_device = QString::fromLocal8Bit(::ptsname(m_controller));
        // Raw on the device side too, before the console opens it, so that the line
        // discipline translates nothing either way.
        const int device = openDevice();
        if (device >= 0) {
            makeRaw(device);
            ::close(device);
        }
    }
    ~PseudoTerminal()
    {
        if (m_heldDevice >= 0)
            ::close(m_heldDevice);
        closeController();
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_controller >= 0 && !m_device.isEmpty(); }
    QString devicePath() const { return m_device; }
    // For a test that drives the controller side itself; -1 once closed or when opening failed.
    int controller() const { return m_controller; }

    // Bytes sent by the printer; false when the line took fewer than all of them.
    bool send(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_controller, bytes.constData() + done,
                                      static_cast<size_t>(bytes.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Everything the console wrote, waiting up to timeoutMs for the first byte and then
    // until the line has been quiet for 50 ms.
    QByteArray readAll(int timeoutMs = 1000) const
    {
        QByteArray out;
        int wait = timeoutMs;
        for (;;) {
            pollfd p{m_controller, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN))
                return out;
            char buf[4096];
            const ssize_t n = ::read(m_controller, buf, sizeof buf);
            if (n <= 0)
                return out;
            out.append(buf, n);
            wait = 50;
        }
    }

    // Exactly count bytes when the console wrote them. The terminal hands written bytes on
    // asynchronously; the guard only stops a console that wrote fewer bytes than expected
    // from holding the test.
    QByteArray read(qsizetype count,
                    std::chrono::milliseconds guard = std::chrono::seconds(5)) const
    {
        QByteArray bytes;
        const QDeadlineTimer deadline(guard);
        while (bytes.size() < count && !deadline.hasExpired()) {
            pollfd ready{m_controller, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(deadline.remainingTime())) <= 0)
                break;
            char buffer[256];
            const ssize_t got = ::read(
                m_controller, buffer,
                static_cast<size_t>(std::min<qsizetype>(count - bytes.size(), sizeof buffer)));
            if (got <= 0)
                break;
            bytes.append(buffer, got);
        }
        return bytes;
    }

    // Whatever is already waiting, without waiting for more.
    QByteArray takeWaiting() const
    {
        QByteArray bytes;
        pollfd ready{m_controller, POLLIN, 0};
        char buffer[4096];
        while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t got = ::read(m_controller, buffer, sizeof buffer);
            if (got <= 0)
                break;
            bytes.append(buffer, got);
        }
        return bytes;
    }

    // The printer vanishes, as when its adapter is pulled.
    void closeController()
    {
        if (m_controller >= 0)
            ::close(m_controller);
        m_controller = -1;
    }

    // Keeps one device-side descriptor open so that what the console wrote stays readable
    // after the console has closed the port. False when the device side cannot be opened.
    bool holdDeviceOpen()
    {
        if (m_heldDevice < 0 && isValid())
            m_heldDevice = openDevice();
        return m_heldDevice >= 0;
    }

    // Fills the line from the console to the printer through the descriptor that
    // holdDeviceOpen() keeps, as another writer on the line would, while the printer reads
    // nothing: the console's next write finds no room. False when the line did not fill.
    bool fillLine() const
    {
        if (m_heldDevice < 0)
            return false;
        ::fcntl(m_heldDevice, F_SETFL, ::fcntl(m_heldDevice, F_GETFL) | O_NONBLOCK);
        const QByteArray chunk(1024, 'F');
        bool full = false;
        // The system moves what the line holds on to the printer's side a moment after the
        // line first refuses, which makes room once more: the line is full once it still
        // refuses a byte after a pause.
        for (int round = 0; round < 50 && !full; ++round) {
            ssize_t written = 0;
            for (int i = 0; i < 4096 && written >= 0; ++i)
                written =
                    ::write(m_heldDevice, chunk.constData(), static_cast<size_t>(chunk.size()));
            if (written >= 0 || errno != EAGAIN)
                break;
            pollfd room{m_heldDevice, POLLOUT, 0};
            ::poll(&room, 1, 20);
            full = ::write(m_heldDevice, chunk.constData(), 1) < 0 && errno == EAGAIN;
        }
        ::fcntl(m_heldDevice, F_SETFL, ::fcntl(m_heldDevice, F_GETFL) & ~O_NONBLOCK);
        return full;
    }

private:
    int openDevice() const
    {
        return ::open(QFile::encodeName(m_device).constData(), O_RDWR | O_NOCTTY);
    }

    static void makeRaw(int fd)
    {
        termios raw{};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }

    int m_controller = -1;
    int m_heldDevice = -1;
    QString m_device;
};
