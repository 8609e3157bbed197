#pragma once

#include <QObject>

// How many windows of one kind wait for the user's answer (password
// windows, alerts), told at each change: the quit after a login run holds
// while one is open.
class UserWaits : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    int count() const { return m_count; }
    void opened()
    {
        ++m_count;
        Q_EMIT changed();
    }
    void closed()
    {
        if (m_count > 0)
            --m_count;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    int m_count = 0;
};
