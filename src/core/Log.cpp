#include "Log.h"

#include "AppInfo.h"
#include <platform/BoundedOutput.h>
#include <platform/CredentialMask.h>
#include <platform/Journal.h>
#include "LogManager.h"
#include <platform/UserDefaults.h>

#include <QStringBuilder>
#include <QStringList>

#include <cstring>

namespace {

// LogFormat::entryText with the function's name found already: a line's
// name goes to its journal entry as well.
QString entryLine(const QString &message, LogLevel level, const char *file, const QString &function, int line)
{
    // Put together in one piece of memory.
    return QString(LogFormat::levelText(level) % QLatin1Char(' ') % LogFormat::fileName(file) % QLatin1Char('.')
                   % function % QLatin1String("()[") % QString::number(line) % QLatin1String("] ") % message);
}

} // namespace

namespace LogFormat {

QString levelText(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("[DEBUG]");
    case LogLevel::Info:
        return QStringLiteral("[INFO]");
    case LogLevel::Default:
        return QStringLiteral("[DEFAULT]");
    case LogLevel::Error:
        return QStringLiteral("\u274C [ERROR]");
    case LogLevel::Fault:
        return QStringLiteral("\U0001F6A8 [FATAL]");
    }
    return QStringLiteral("\u2757 [UNKNOWN]");
}

int rank(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
    case LogLevel::Info:
    case LogLevel::Default:
    case LogLevel::Error:
    case LogLevel::Fault:
        return int(level);
    }
    return 100;
}

int journalPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return 7;
    case LogLevel::Info:
        return 6;
    case LogLevel::Default:
        return 5;
    case LogLevel::Error:
        return 3;
    case LogLevel::Fault:
        return 2;
    }
    return 5;
}

QString fileName(const char *file)
{
    // Only the last piece is decoded: every line names its whole path.
    const char *last = file ? std::strrchr(file, '/') : nullptr;
    QString name = QString::fromUtf8(last ? last + 1 : file ? file : "");
    static const QStringList extensions = {
        QStringLiteral(".cpp"), QStringLiteral(".cc"), QStringLiteral(".cxx"), QStringLiteral(".c"),
        QStringLiteral(".hpp"), QStringLiteral(".hh"), QStringLiteral(".h"), QStringLiteral(".swift"),
    };
    for (const QString &extension : extensions) {
        if (name.size() > extension.size() && name.endsWith(extension, Qt::CaseInsensitive)) {
            name.chop(extension.size());
            break;
        }
    }
    return name;
}

QString functionName(const char *function)
{
    QString text = QString::fromUtf8(function ? function : "");
    // In a lambda the compiler's name is "operator()": the function around it
    // is the one a reader can find.
    for (const QLatin1String marker : {QLatin1String("::<lambda"), QLatin1String("::(lambda"),
                                       QLatin1String("::(anonymous class)"), QLatin1String("::<unnamed")}) {
        if (const qsizetype at = text.indexOf(marker); at >= 0)
            text.truncate(at);
    }
    // Nobody finds a function by its anonymous namespace.
    text.remove(QLatin1String("(anonymous namespace)::"));
    text.remove(QLatin1String("{anonymous}::"));
    // "QList<int> Class::name(int) const" -> "name": the parameter list
    // starts at the first "(" outside template brackets, the name after the
    // last space and the last "::" before it.
    // Views, not copies, of the text at each character: every log line
    // comes through here, twice.
    const auto operatorAt = [](QStringView in, qsizetype i) {
        return in.sliced(i).startsWith(QLatin1String("operator"));
    };
    qsizetype depth = 0;
    qsizetype open = -1;
    for (qsizetype i = 0; i < text.size() && open < 0; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('o') && operatorAt(text, i)) {
            // The operator's own symbol may hold "<" or "()".
            const bool call = QStringView(text).sliced(i + 8).startsWith(QLatin1String("()"));
            const qsizetype symbol = text.indexOf(QLatin1Char('('), i + 8 + (call ? 2 : 0));
            open = symbol < 0 ? text.size() : symbol;
        } else if (c == QLatin1Char('<')) {
            ++depth;
        } else if (c == QLatin1Char('>')) {
            depth = std::max<qsizetype>(0, depth - 1);
        } else if (c == QLatin1Char('(') && depth == 0) {
            open = i;
        }
    }
    QString head = open < 0 ? text : text.left(open);
    depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        const QChar c = head.at(i);
        if (c == QLatin1Char('o') && operatorAt(head, i))
            break;
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            depth = std::max<qsizetype>(0, depth - 1);
        else if (depth == 0 && (c == QLatin1Char(' ') || (c == QLatin1Char(':') && i + 1 < head.size() && head.at(i + 1) == QLatin1Char(':'))))
            start = c == QLatin1Char(' ') ? i + 1 : i + 2;
    }
    head = head.mid(start).trimmed();
    return head.isEmpty() ? text : head;
}

QString functionText(const char *function)
{
    return functionName(function) + QStringLiteral("()");
}

QString entryText(const QString &message, LogLevel level, const char *file, const char *function, int line)
{
    return entryLine(message, level, file, functionName(function), line);
}

} // namespace LogFormat

namespace {

// The journal's identifier; the fallback keeps entries findable when a build
// carries no identifier.
QString journalIdentifier()
{
    const QString identifier = AppInfo::bundleIdentifier();
    return identifier == AppInfo::fallbackBundleIdentifier() ? QStringLiteral("fr.dovrekin.quenmar") : identifier;
}

void writeJournal(const QString &text, LogLevel level, const char *file, const QString &function, int line,
                  const QString &category)
{
    JournalEntry entry;
    entry.identifier = journalIdentifier();
    entry.category = category;
    entry.priority = LogFormat::journalPriority(level);
    entry.message = text;
    entry.codeFile = QString::fromUtf8(file ? file : "");
    entry.codeFunction = function;
    entry.codeLine = line;
    Journal::write(entry);
}

} // namespace

namespace {

// What any line may carry: no password, and no more than a bounded head and
// tail of a huge message (a program's output, say). Masked before it is cut:
// a cut through an address would leave a password the mask cannot see.
QString safeMessage(const QString &message)
{
    return BoundedOutput::bounded(CredentialMask::masked(message));
}

// The settings readers live below the log; their reports come up here.
[[maybe_unused]] const bool s_defaultsReport = [] {
    UserDefaults::setReporter([](const QString &message) { VLOG(Error, message); });
    return true;
}();

} // namespace

void logMessage(const QString &message, LogLevel level, const char *file, const char *function, int line)
{
    const QString name = LogFormat::functionName(function);
    const QString text = entryLine(safeMessage(message), level, file, name, line);
    writeJournal(text, level, file, name, line, QStringLiteral("App"));
    LogManager &manager = LogManager::shared();
    if (LogFormat::rank(level) >= LogFormat::rank(manager.minimumLogLevelForFile()))
        manager.write(text, true);
}

void logToDefaultLog(const QString &message, LogLevel level, const char *file, const char *function, int line)
{
    writeJournal(safeMessage(message), level, file, LogFormat::functionName(function), line, QString());
}
