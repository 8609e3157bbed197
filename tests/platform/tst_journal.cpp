/*
 * Follows a journal entry to the sink, and past it once the sink is removed. The sink runs within
 * write(), so the count can be read right after the call.
 */
#include <support/TestHome.h>

#include <platform/Journal.h>

#include <QThread>

#include <atomic>

class TestJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sinkReceivesEntriesUntilRemoved()
    {
        std::atomic<int> received{0};
        JournalEntry last;
        Journal::setSink([&](const JournalEntry &entry) {
            last = entry;
            ++received;
        });
        JournalEntry entry;
        entry.identifier = QStringLiteral("fr.dovrekin.velmora");
        entry.category = QStringLiteral("App");
        entry.priority = 3;
        entry.message = QStringLiteral("100% %s %n are no format"); // never a format string
        entry.codeFile = QStringLiteral("a.cpp");
        entry.codeFunction = QStringLiteral("f");
        entry.codeLine = 7;
        Journal::write(entry);
        QCOMPARE(received.load(), 1);
        QCOMPARE(last.message, entry.message);
        QCOMPARE(last.codeLine, 7);

        // The sink holds references to locals of this test, so it must be removed before they go
        // out of scope.
        Journal::setSink({});
        // To the real journal now; without journald the entry is dropped.
        Journal::write(entry);
        // An entry without a category must be accepted too.
        entry.category.clear();
        Journal::writeToSystemJournal(entry);
        QCOMPARE(received.load(), 1);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
