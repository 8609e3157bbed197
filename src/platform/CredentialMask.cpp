#include "CredentialMask.h"

#include <QStringList>

#include <algorithm>

namespace CredentialMask {

namespace {

bool isUserChar(QChar c)
{
    return !c.isSpace() && c != QLatin1Char('/') && c != QLatin1Char(':') && c != QLatin1Char('@');
}

bool isSchemeChar(QChar c)
{
    return (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('+') || c == QLatin1Char('-')
        || c == QLatin1Char('.');
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Where a word may begin: after white space, quotes, brackets and the
// separators of key=value texts.
bool startsWord(const QString &text, qsizetype i)
{
    if (i == 0)
        return true;
    const QChar before = text.at(i - 1);
    return before.isSpace() || QStringView(u"\"'(<[{=,;").contains(before);
}

// Schemes known by name: after one of them, "name:" is the user of a
// "scheme:user:password@host" address, and "scheme:name@host" (mailto:,
// sip:) holds no password at all.
bool isKnownScheme(QStringView name)
{
    static const QStringList schemes{
        QStringLiteral("smb"),   QStringLiteral("cifs"),   QStringLiteral("http"),  QStringLiteral("https"),
        QStringLiteral("ftp"),   QStringLiteral("ftps"),   QStringLiteral("sftp"),  QStringLiteral("ssh"),
        QStringLiteral("dav"),   QStringLiteral("davs"),   QStringLiteral("afp"),   QStringLiteral("nfs"),
        QStringLiteral("file"),  QStringLiteral("mailto"), QStringLiteral("sip"),   QStringLiteral("sips"),
        QStringLiteral("xmpp"),  QStringLiteral("tel"),    QStringLiteral("news"),  QStringLiteral("nntp"),
        QStringLiteral("ldap"),  QStringLiteral("ldaps"),  QStringLiteral("imap"),  QStringLiteral("imaps"),
        QStringLiteral("pop"),   QStringLiteral("smtp"),   QStringLiteral("smtps"), QStringLiteral("rtsp"),
        QStringLiteral("git"),   QStringLiteral("svn"),    QStringLiteral("vnc"),   QStringLiteral("rdp"),
        QStringLiteral("webdav"), QStringLiteral("webdavs"),
    };
    for (const QString &scheme : schemes) {
        if (name.compare(scheme, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Scans the text once, front to back; every search below starts where the
// last one of its kind ended or is cached, so a hostile line of any length
// costs time in proportion to its length.
class Scanner
{
public:
    // With `drop`, a password goes with the colon before it instead of
    // becoming "***".
    Scanner(const QString &text, bool drop) : m_text(text), m_size(text.size()), m_drop(drop) {}

    QString run()
    {
        qsizetype i = 0;
        while (i < m_size) {
            const qsizetype next = tryAt(i);
            i = next > i ? next : i + 1;
        }
        if (!m_masked)
            return m_text;
        m_result += QStringView(m_text).mid(m_copied);
        return m_result;
    }

private:
    // A password found at `i` is masked; returns the position after it, or
    // -1 when none begins there.
    qsizetype tryAt(qsizetype i)
    {
        if (m_text.at(i) == QLatin1Char('/') && i + 1 < m_size && m_text.at(i + 1) == QLatin1Char('/'))
            return authority(i + 2);
        if (startsWord(m_text, i))
            return bareAddress(i);
        return -1;
    }

    // The end of a user name; `inWord` also stops where another word may
    // begin, so that no character is scanned again for every such start.
    qsizetype userEnd(qsizetype from, bool inWord) const
    {
        qsizetype u = from;
        while (u < m_size && isUserChar(m_text.at(u)) && !(inWord && u > from && startsWord(m_text, u)))
            ++u;
        return u;
    }

    // "scheme://user:password@host" and "//user:password@host": the
    // password runs to the last '@' before the line ends or another address
    // begins, so one with blanks or '@' in it is masked whole. Masking a
    // little more than the password is harmless.
    qsizetype authority(qsizetype from)
    {
        const qsizetype colon = userEnd(from, false);
        if (colon >= m_size || m_text.at(colon) != QLatin1Char(':'))
            return -1;
        const qsizetype start = colon + 1;
        if (start < m_size && m_text.at(start).isSpace())
            return -1; // "host: text", no password
        // A password may hold "//" itself: never less than its word.
        const qsizetype limit = std::max(wordEnd(start), std::min(lineEnd(start), nextAuthority(start)));
        const qsizetype at = lastAt(start, limit);
        if (at < 0)
            return -1;
        mask(start, at);
        return at + 1;
    }

    // "smb:user:password@host" and "user:password@host": no "//", so no
    // blanks either; the password runs to the last '@' of the word.
    qsizetype bareAddress(qsizetype i)
    {
        qsizetype s = i;
        while (s < m_size && isSchemeChar(m_text.at(s)))
            ++s;
        qsizetype from = i;
        if (s > i && s < m_size && m_text.at(s) == QLatin1Char(':') && m_text.at(i).unicode() < 0x80
            && m_text.at(i).isLetter() && isKnownScheme(QStringView(m_text).mid(i, s - i))) {
            if (s + 2 < m_size && m_text.at(s + 1) == QLatin1Char('/') && m_text.at(s + 2) == QLatin1Char('/'))
                return -1; // the "//" form, found there
            from = s + 1;
        }
        const qsizetype colon = userEnd(from, true);
        if (colon == from || colon >= m_size || m_text.at(colon) != QLatin1Char(':'))
            return -1;
        const qsizetype start = colon + 1;
        const qsizetype at = lastAt(start, wordEnd(start));
        if (at < 0)
            return -1;
        mask(start, at);
        return at + 1;
    }

    void mask(qsizetype start, qsizetype at)
    {
        if (m_drop) {
            m_result += QStringView(m_text).mid(m_copied, start - 1 - m_copied);
        } else {
            m_result += QStringView(m_text).mid(m_copied, start - m_copied);
            m_result += kMask;
        }
        m_copied = at;
        m_masked = true;
    }

    // The last '@' in [from, to), or -1. Searches that end at the same place
    // share one scan.
    qsizetype lastAt(qsizetype from, qsizetype to)
    {
        if (to != m_atTo || from < m_atFrom) {
            m_atTo = to;
            m_atFrom = from;
            m_at = -1;
            for (qsizetype k = to - 1; k >= from; --k) {
                if (m_text.at(k) == QLatin1Char('@')) {
                    m_at = k;
                    break;
                }
            }
        }
        return m_at >= from ? m_at : -1;
    }

    qsizetype wordEnd(qsizetype from)
    {
        if (from < m_wordScanFrom || from > m_wordEnd) {
            m_wordScanFrom = from;
            m_wordEnd = from;
            while (m_wordEnd < m_size && !m_text.at(m_wordEnd).isSpace())
                ++m_wordEnd;
        }
        return m_wordEnd;
    }

    qsizetype lineEnd(qsizetype from)
    {
        if (from < m_lineScanFrom || from > m_lineEnd) {
            m_lineScanFrom = from;
            m_lineEnd = from;
            while (m_lineEnd < m_size && !isLineBreak(m_text.at(m_lineEnd)))
                ++m_lineEnd;
        }
        return m_lineEnd;
    }

    qsizetype nextAuthority(qsizetype from)
    {
        if (from < m_slashScanFrom || from > m_nextSlashes) {
            m_slashScanFrom = from;
            const qsizetype found = m_text.indexOf(QLatin1String("//"), from);
            m_nextSlashes = found < 0 ? m_size : found;
        }
        return m_nextSlashes;
    }

    const QString &m_text;
    const qsizetype m_size;
    const bool m_drop;
    QString m_result;
    qsizetype m_copied = 0;
    bool m_masked = false;
    qsizetype m_atFrom = -1, m_atTo = -1, m_at = -1;
    qsizetype m_wordScanFrom = -1, m_wordEnd = -1;
    qsizetype m_lineScanFrom = -1, m_lineEnd = -1;
    qsizetype m_slashScanFrom = -1, m_nextSlashes = -1;
};

} // namespace

QString masked(const QString &text)
{
    // Cheap test first: every log line passes here.
    if (!text.contains(QLatin1Char('@')) || !text.contains(QLatin1Char(':')))
        return text;
    return Scanner(text, false).run();
}

QString withoutPasswords(const QString &text)
{
    if (!text.contains(QLatin1Char('@')) || !text.contains(QLatin1Char(':')))
        return text;
    return Scanner(text, true).run();
}

QString masked(const QUrl &url)
{
    if (url.password().isEmpty())
        return masked(url.toString());
    QUrl copy(url);
    copy.setPassword(kMask);
    return copy.toString();
}

} // namespace CredentialMask
