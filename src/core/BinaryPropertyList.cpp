/*
 * Finds one string in the top-level dictionary of a binary property list without building the rest
 * of the tree. The trailer at the end of the data is read first, since it gives the sizes, counts
 * and offset table that turn an object reference into a position. Damage is recorded as a message
 * and ends the search; a missing key or a value of another kind ends it without one.
 */
#include "BinaryPropertyList.h"

#include <QStringDecoder>

namespace BinaryPropertyList {

namespace {

constexpr qsizetype headerSize = 8;   // "bplist00"
constexpr qsizetype trailerSize = 32;

// Values of the high four bits of an object's first byte; the low four carry a length or size.
enum Marker : quint8 {
    IntMarker = 0x1,
    AsciiStringMarker = 0x5,
    Utf16StringMarker = 0x6,
    DictMarker = 0xD,
};

class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data), m_size(quint64(data.size())) {}

    // Every problem ends in m_error and an empty answer.
    std::optional<QString> topLevelString(const QString &key)
    {
        // Must come first: the sizes that later steps divide by are zero until the trailer has
        // been read.
        if (!readTrailer())
            return std::nullopt;
        quint64 offset = 0;
        if (!objectOffset(m_topObject, offset))
            return std::nullopt;
        const quint8 marker = byteAt(offset);
        if (marker >> 4 != DictMarker)
            return std::nullopt; // a list without a dictionary holds no address
        quint64 count = 0;
        quint64 start = 0;
        if (!lengthOf(offset, count, start))
            return std::nullopt;
        // The keys' references, then the values'.
        if (count > (m_objectsEnd - start) / 2 / m_refSize)
            return failed(QStringLiteral("a dictionary runs past the objects"));
        // The check above divides instead of multiplying, so a huge count cannot overflow: 100
        // bytes left and two-byte references admit 100 / 2 / 2 = 25 entries.
        for (quint64 i = 0; i < count; ++i) {
            const quint64 keyRef = unsignedAt(start + i * m_refSize, m_refSize);
            std::optional<QString> name;
            if (!stringObject(keyRef, name))
                return std::nullopt;
            // A key that is no string leaves `name` empty and is skipped, not treated as damage.
            if (!name || *name != key)
                continue;
            // With 3 entries and one-byte references, the key at start + 1 has its value's
            // reference at start + 4.
            const quint64 valueRef = unsignedAt(start + (count + i) * m_refSize, m_refSize);
            std::optional<QString> value;
            if (!stringObject(valueRef, value))
                return std::nullopt;
            // Empty when the value is no string; a later duplicate of the key is not tried.
            return value;
        }
        return std::nullopt;
    }

    QString error() const { return m_error; }

private:
    // Returning nullopt_t lets a method with an optional result fail in one statement; the bool
    // methods ignore it and return false.
    std::nullopt_t failed(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("damaged binary property list: ") + why;
        return std::nullopt;
    }

    quint8 byteAt(quint64 offset) const { return quint8(m_data.at(qsizetype(offset))); }

    // A big-endian unsigned number of 1 to 8 bytes; the caller has checked the range.
    quint64 unsignedAt(quint64 offset, quint64 width) const
    {
        // The first byte is the most significant: 0x01 0x02 gives (1 << 8) | 2 = 258.
        quint64 value = 0;
        for (quint64 i = 0; i < width; ++i)
            value = (value << 8) | byteAt(offset + i);
        return value;
    }

    bool readTrailer()
    {
        // Below 8 + 1 + 32 = 41 bytes nothing further is read, so the trailer's position cannot
        // wrap below zero.
        if (m_size < quint64(headerSize + 1 + trailerSize)) {
            failed(QStringLiteral("too short"));
            return false;
        }
        if (!m_data.startsWith("bplist00")) {
            failed(QStringLiteral("not of version 00"));
            return false;
        }
        const quint64 trailer = m_size - trailerSize;
        m_offsetSize = byteAt(trailer + 6);
        m_refSize = byteAt(trailer + 7);
        m_objectCount = unsignedAt(trailer + 8, 8);
        m_topObject = unsignedAt(trailer + 16, 8);
        const quint64 tableOffset = unsignedAt(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8) {
            failed(QStringLiteral("unknown sizes of offsets or references"));
            return false;
        }
        if (m_objectCount == 0 || m_topObject >= m_objectCount) {
            failed(QStringLiteral("no top object"));
            return false;
        }
        // The objects lie between the header and the offset table, the
        // table between them and the trailer.
        if (tableOffset < quint64(headerSize + 1) || tableOffset > trailer
            || m_objectCount > (trailer - tableOffset) / m_offsetSize) {
            failed(QStringLiteral("the offset table does not fit"));
            return false;
        }
        // By now each table entry is known to end before the trailer: 10 bytes of table with
        // two-byte offsets admit at most 5 objects.
        m_tableOffset = tableOffset;
        m_objectsEnd = tableOffset;
        return true;
    }

    bool objectOffset(quint64 ref, quint64 &offset)
    {
        if (ref >= m_objectCount) {
            failed(QStringLiteral("a reference to no object"));
            return false;
        }
        // The reference is below the object count, so this read stays inside the table; the offset
        // it yields is still unchecked.
        offset = unsignedAt(m_tableOffset + ref * m_offsetSize, m_offsetSize);
        if (offset < quint64(headerSize) || offset >= m_objectsEnd) {
            failed(QStringLiteral("an object outside the data"));
            return false;
        }
        return true;
    }

    // The count in an object's marker, or in the integer that follows when
    // the marker says 0xF; `start` is where the object's content begins.
    bool lengthOf(quint64 offset, quint64 &count, quint64 &start)
    {
        // 0x53 is a string of length 3 whose content starts at the next byte. For 0x5F 0x10 0x14
        // the low bits are 0xF, 0x10 announces a one-byte integer, and the length is 0x14 = 20
        // with content at offset + 3.
        const quint8 low = byteAt(offset) & 0x0F;
        if (low != 0x0F) {
            count = low;
            start = offset + 1;
            return true;
        }
        const quint64 intOffset = offset + 1;
        if (intOffset >= m_objectsEnd || byteAt(intOffset) >> 4 != IntMarker) {
            failed(QStringLiteral("a length that is no integer"));
            return false;
        }
        const quint8 power = byteAt(intOffset) & 0x0F;
        if (power > 3) {
            failed(QStringLiteral("a length of more than eight bytes"));
            return false;
        }
        const quint64 width = quint64(1) << power;
        // intOffset lies below m_objectsEnd here, so the subtraction cannot wrap.
        if (width > m_objectsEnd - intOffset - 1) {
            failed(QStringLiteral("a length past the objects"));
            return false;
        }
        // Up to eight bytes wide and not yet compared with the data; callers must check it before
        // use.
        count = unsignedAt(intOffset + 1, width);
        start = intOffset + 1 + width;
        return true;
    }

    // A string object as text; `text` stays empty for an object of another
    // kind. False only for damage.
    bool stringObject(quint64 ref, std::optional<QString> &text)
    {
        quint64 offset = 0;
        if (!objectOffset(ref, offset))
            return false;
        const quint8 kind = byteAt(offset) >> 4;
        if (kind != AsciiStringMarker && kind != Utf16StringMarker)
            return true;
        quint64 length = 0;
        quint64 start = 0;
        if (!lengthOf(offset, length, start))
            return false;
        // A UTF-16 length counts two-byte units, so length 5 takes 10 bytes.
        const quint64 unit = kind == Utf16StringMarker ? 2 : 1;
        if (start > m_objectsEnd || length > (m_objectsEnd - start) / unit) {
            failed(QStringLiteral("a string past the objects"));
            return false;
        }
        const QByteArray bytes = m_data.mid(qsizetype(start), qsizetype(length * unit));
        if (kind == AsciiStringMarker) {
            text = QString::fromLatin1(bytes);
        } else {
            // Stateless makes a sequence cut off at the end an error instead of keeping it for a
            // further call.
            QStringDecoder decoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
            text = decoder.decode(bytes);
            // Decoding happens when the result is converted to QString, so the error can be asked
            // for only after the assignment.
            if (decoder.hasError()) {
                failed(QStringLiteral("a string that is no UTF-16"));
                return false;
            }
        }
        return true;
    }

    // A reference, not a copy: the caller's data must outlive the reader.
    const QByteArray &m_data;
    const quint64 m_size;
    quint64 m_offsetSize = 0;
    quint64 m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    quint64 m_tableOffset = 0;
    // Equal to the table's offset; the upper bound for object content.
    quint64 m_objectsEnd = 0;
    QString m_error;
};

} // namespace

bool looksBinary(const QByteArray &data)
{
    // The version is left out, so another version passes here and is then reported as an error by
    // the reader.
    return data.startsWith("bplist");
}

std::optional<QString> topLevelString(const QByteArray &data, const QString &key, QString *error)
{
    Reader reader(data);
    const std::optional<QString> value = reader.topLevelString(key);
    // Written on success too, as empty text, which clears an earlier message.
    if (error)
        *error = reader.error();
    if (!reader.error().isEmpty())
        return std::nullopt;
    return value;
}

} // namespace BinaryPropertyList
