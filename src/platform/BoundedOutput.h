#pragma once

#include <QByteArray>
#include <QString>

// Output of a program kept within a bound: the first and the last bytes (64 KiB
// each by default) and a count of what lay between, so a chatty or endless
// child costs a fixed amount of memory, log and disk however long it runs.
class BoundedOutput
{
public:
    static constexpr qsizetype kDefaultHead = 64 * 1024;
    static constexpr qsizetype kDefaultTail = 64 * 1024;

    explicit BoundedOutput(qsizetype head = kDefaultHead, qsizetype tail = kDefaultTail);

    void append(const QByteArray &bytes);
    void append(const char *data, qsizetype size);

    // Everything kept; when something was left out, a line between head and
    // tail says how much ("[... 123 bytes left out ...]").
    QByteArray bytes() const;
    qint64 totalSize() const { return m_total; }
    qint64 omittedSize() const { return m_omitted; }
    bool truncated() const { return m_omitted > 0; }

    // The same bound applied to a whole text at once (log lines, messages).
    static QByteArray bounded(const QByteArray &bytes, qsizetype head = kDefaultHead, qsizetype tail = kDefaultTail);
    static QString bounded(const QString &text, qsizetype head = kDefaultHead, qsizetype tail = kDefaultTail);
    static QByteArray omissionLine(qint64 omitted);

private:
    qsizetype m_headLimit;
    qsizetype m_tailLimit;
    QByteArray m_head;
    // A ring of the last m_tailLimit bytes; m_tailStart is its oldest byte once full.
    QByteArray m_tail;
    qsizetype m_tailStart = 0;
    qint64 m_total = 0;
    qint64 m_omitted = 0;
};
