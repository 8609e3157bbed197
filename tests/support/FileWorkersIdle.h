#pragma once

// The end of the file workers a test started, waited for with a bound: a
// look-up that still hangs then (a share that does not answer) fails the
// running test at once, saying so, instead of holding the whole program
// until ctest's time limit.

#include <platform/FileWorkers.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <QtTest/QTest>

#include <chrono>

namespace velmora::test {

inline bool fileWorkersEnd(const char *file, int line, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    const int ms = int(bound.count());
    const bool global = QThreadPool::globalInstance()->waitForDone(ms);
    const bool workers = FileWorkers::waitForIdle(bound);
    if (global && workers)
        return true;
    const QByteArray why = QByteArrayLiteral("file workers still busy after ") + QByteArray::number(ms / 1000)
        + QByteArrayLiteral(" s: a look-up hangs (a share that does not answer, reached through a mount table "
                            "that is not the test's own?)")
        + (global ? QByteArray() : QByteArrayLiteral("; Qt's global thread pool is busy too"));
    QTest::qFail(why.constData(), file, line);
    return false;
}

} // namespace velmora::test

// Fails the running test when the workers do not end within 30 s.
#define VELMORA_FILE_WORKERS_END() ::velmora::test::fileWorkersEnd(__FILE__, __LINE__)
