#pragma once
// The window's closing as the flows see it: a flow waiting for the printer or the service
// stops at once, so that the program ends.

#include <QObject>

namespace fiscal {

class WindowClosing final : public QObject {
    Q_OBJECT

public:
    bool isClosing() const { return m_closing; }
    // Called by the window once it has taken its close.
    void markClosing()
    {
        m_closing = true;
        emit closing();
    }

signals:
    void closing();

private:
    bool m_closing = false;
};

} // namespace fiscal
