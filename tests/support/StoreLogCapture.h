/*
 * Keeps log entries in memory so that a test can ask what was logged and at which priority. The
 * constructor installs a sink that appends to one list and the destructor takes it out again. Each
 * query goes through lines(), which copies the list under the mutex, and then searches its copy
 * without holding the lock.
 */
#pragma once

#include <platform/Journal.h>

#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QString>

// Collects the log lines written while it lives (instead of the journal).
class StoreLogCapture
{
public:
    struct Line
    {
        int priority;    // syslog priority: debug 7, info 6, error 3
        QString message; // the text after "file.function[line] "
    };

    StoreLogCapture()
    {
        Journal::setSink([this](const JournalEntry &entry) {
            QMutexLocker lock(&m_mutex);
            // The first bracketed number followed by a blank ends the prefix: "Store.load[42]
            // saved" is kept as "saved". A message without one is kept whole.
            static const QRegularExpression place(QStringLiteral("\\[\\d+\\] "));
            const QRegularExpressionMatch match = place.match(entry.message);
            m_lines.append({entry.priority, match.hasMatch() ? entry.message.mid(match.capturedEnd()) : entry.message});
        });
    }
    // The sink captured this object's address, so it has to go before the list and the mutex do.
    ~StoreLogCapture() { Journal::setSink({}); }
    StoreLogCapture(const StoreLogCapture &) = delete;
    StoreLogCapture &operator=(const StoreLogCapture &) = delete;

    QList<Line> lines() const
    {
        // The mutex is not recursive, so nothing that already holds it may call this or a query
        // built on it.
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const Line &line : lines())
            texts.append(line.message);
        return texts;
    }
    // Lines at one priority.
    QStringList messages(int priority) const
    {
        QStringList texts;
        for (const Line &line : lines()) {
            if (line.priority == priority)
                texts.append(line.message);
        }
        return texts;
    }
    // Lines containing `needle`.
    QStringList matching(const QString &needle) const
    {
        QStringList texts;
        for (const Line &line : lines()) {
            if (line.message.contains(needle))
                texts.append(line.message);
        }
        return texts;
    }
    // The priority of the first line containing `needle`, -1 when none.
    int priorityOf(const QString &needle) const
    {
        for (const Line &line : lines()) {
            if (line.message.contains(needle))
                return line.priority;
        }
        return -1;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

    static constexpr int Debug = 7;
    static constexpr int Info = 6;
    static constexpr int Error = 3;

private:
    // Mutable because the const lines() has to lock it.
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};
