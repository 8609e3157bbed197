/*
 * Sends log entries to the systemd journal, or to a replacement sink when one is set. All writing
 * passes through write(), which chooses the destination for each entry at that moment. The sink is
 * shared state behind a mutex, so it can be exchanged while other threads are writing.
 */
#include "Journal.h"

#include <QMutex>

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <memory>

namespace {

// Created on first use, so it is ready even for code that logs during static initialisation.
QMutex &sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<Journal::Sink> &currentSink()
{
    static std::shared_ptr<Journal::Sink> sink;
    return sink;
}

} // namespace

void Journal::write(const JournalEntry &entry)
{
    // Only the pointer is copied under the lock. The call happens outside it, so a sink may itself
    // write or replace the sink without deadlock, and the copy keeps a sink alive that is
    // exchanged meanwhile.
    std::shared_ptr<Sink> sink;
    {
        QMutexLocker lock(&sinkMutex());
        sink = currentSink();
    }
    if (sink)
        (*sink)(entry);
    else
        writeToSystemJournal(entry);
}

void Journal::writeLine(const QString &category, int priority, const QString &message)
{
    JournalEntry entry;
    entry.identifier = QStringLiteral("fr.dovrekin.velmora");
    entry.category = category;
    entry.priority = priority;
    entry.message = message;
    write(entry);
}

void Journal::setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    // An empty function clears the sink, which sends later entries to the system journal again.
    currentSink() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

void Journal::writeToSystemJournal(const JournalEntry &entry)
{
    // Every value goes through "%s", so the message is never a format string.
    const QByteArray message = entry.message.toUtf8();
    // The UTF-8 copies are named variables because the pointers passed below must stay valid
    // throughout the call.
    const QByteArray identifier = entry.identifier.toUtf8();
    const QByteArray file = entry.codeFile.toUtf8();
    const QByteArray function = entry.codeFunction.toUtf8();
    // An entry without a category is sent without the CATEGORY field rather than with an empty
    // one.
    if (entry.category.isEmpty()) {
        // The null pointer ends the argument list. The code location is the entry's own, as
        // SD_JOURNAL_SUPPRESS_LOCATION keeps the macro from adding that of this call.
        sd_journal_send("MESSAGE=%s", message.constData(),
                        "PRIORITY=%d", entry.priority,
                        "SYSLOG_IDENTIFIER=%s", identifier.constData(),
                        "CODE_FILE=%s", file.constData(),
                        "CODE_FUNC=%s", function.constData(),
                        "CODE_LINE=%d", entry.codeLine,
                        nullptr);
    } else {
        const QByteArray category = entry.category.toUtf8();
        sd_journal_send("MESSAGE=%s", message.constData(),
                        "PRIORITY=%d", entry.priority,
                        "SYSLOG_IDENTIFIER=%s", identifier.constData(),
                        "CATEGORY=%s", category.constData(),
                        "CODE_FILE=%s", file.constData(),
                        "CODE_FUNC=%s", function.constData(),
                        "CODE_LINE=%d", entry.codeLine,
                        nullptr);
    }
}
