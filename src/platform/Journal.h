#pragma once

#include <QString>

#include <functional>

// One entry of the system journal.
struct JournalEntry
{
    QString identifier;  // SYSLOG_IDENTIFIER
    QString category;    // CATEGORY; empty for the default log object (no field)
    int priority = 5;    // syslog priority, 0 (emerg) ... 7 (debug)
    QString message;
    QString codeFile;
    QString codeFunction;
    int codeLine = 0;
};

// Writes entries to the systemd journal. Tests replace the destination with a
// sink of their own so that no running journald is needed.
class Journal
{
public:
    using Sink = std::function<void(const JournalEntry &)>;

    // Thread-safe; never fails (a journal that cannot be reached drops it).
    static void write(const JournalEntry &entry);
    // A line of the platform layer itself, under the application's identifier.
    static void writeLine(const QString &category, int priority, const QString &message);

    // Replaces the destination for the whole process; an empty sink restores
    // the systemd journal.
    static void setSink(Sink sink);

    // The systemd journal itself, bypassing any sink.
    static void writeToSystemJournal(const JournalEntry &entry);
};
