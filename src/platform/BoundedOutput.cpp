#include "BoundedOutput.h"

#include <algorithm>

namespace {

// Cuts never split a UTF-8 sequence: a head ends before a lead byte whose
// sequence it would cut, a tail starts at the next lead byte.
qsizetype headCut(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    qsizetype i = size - 1;
    while (i >= 0 && i > size - 4 && (uchar(bytes.at(i)) & 0xC0) == 0x80)
        --i;
    if (i < 0)
        return size;
    const uchar lead = uchar(bytes.at(i));
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return i + length > size ? i : size;
}

qsizetype tailStart(const QByteArray &bytes, qsizetype start)
{
    qsizetype i = start;
    while (i < bytes.size() && i < start + 4 && (uchar(bytes.at(i)) & 0xC0) == 0x80)
        ++i;
    return i < bytes.size() && (uchar(bytes.at(i)) & 0xC0) == 0x80 ? start : i;
}

} // namespace

BoundedOutput::BoundedOutput(qsizetype head, qsizetype tail)
    : m_headLimit(std::max<qsizetype>(head, 0))
    , m_tailLimit(std::max<qsizetype>(tail, 0))
{
}

void BoundedOutput::append(const QByteArray &bytes)
{
    append(bytes.constData(), bytes.size());
}

void BoundedOutput::append(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    m_total += size;
    const qsizetype toHead = std::min(size, m_headLimit - m_head.size());
    if (toHead > 0) {
        m_head.append(data, toHead);
        data += toHead;
        size -= toHead;
    }
    if (size <= 0)
        return;
    if (m_tailLimit == 0) {
        m_omitted += size;
        return;
    }
    // Only the last m_tailLimit bytes of this piece can survive.
    if (size > m_tailLimit) {
        m_omitted += size - m_tailLimit + (m_tail.size());
        data += size - m_tailLimit;
        size = m_tailLimit;
        m_tail = QByteArray(data, size);
        m_tailStart = 0;
        return;
    }
    const qsizetype room = m_tailLimit - m_tail.size();
    if (size <= room) {
        m_tail.append(data, size);
        return;
    }
    // Fill what room is left, then overwrite the oldest bytes of the ring.
    if (room > 0) {
        m_tail.append(data, room);
        data += room;
        size -= room;
    }
    m_omitted += size;
    for (qsizetype written = 0; written < size;) {
        const qsizetype chunk = std::min(size - written, m_tailLimit - m_tailStart);
        std::copy_n(data + written, chunk, m_tail.data() + m_tailStart);
        written += chunk;
        m_tailStart = (m_tailStart + chunk) % m_tailLimit;
    }
}

QByteArray BoundedOutput::omissionLine(qint64 omitted)
{
    return "\n[... " + QByteArray::number(omitted) + " bytes left out ...]\n";
}

QByteArray BoundedOutput::bytes() const
{
    QByteArray tail = m_tail.mid(m_tailStart) + m_tail.left(m_tailStart);
    if (m_omitted == 0)
        return m_head + tail;
    const qsizetype head = headCut(m_head);
    const qsizetype start = tailStart(tail, 0);
    const qint64 omitted = m_omitted + (m_head.size() - head) + start;
    return m_head.left(head) + omissionLine(omitted) + tail.mid(start);
}

QByteArray BoundedOutput::bounded(const QByteArray &bytes, qsizetype head, qsizetype tail)
{
    if (bytes.size() <= head + tail)
        return bytes;
    BoundedOutput output(head, tail);
    output.append(bytes);
    return output.bytes();
}

QString BoundedOutput::bounded(const QString &text, qsizetype head, qsizetype tail)
{
    // Counted in bytes of UTF-8, as the output files and the log hold it.
    if (text.size() <= (head + tail) / 3)
        return text;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= head + tail)
        return text;
    return QString::fromUtf8(bounded(utf8, head, tail));
}
