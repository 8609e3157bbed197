/*
 * Stands in for placing processes in scopes of their own: each request is recorded and its outcome
 * reported later from the event loop.
 */
#pragma once

#include <platform/AppScopes.h>

#include <QList>
#include <QPair>
#include <QTimer>

// Records the processes it was asked to place; answers `succeeds`.
class FakeAppScopes : public AppScopes
{
public:
    bool available() override { return isAvailable; }
    void placeInOwnScope(qint64 pid, const QString &appId, Done done = {}) override
    {
        placed.append({pid, appId});
        // Fixed now, so flags changed before the timer fires do not alter this answer.
        const bool ok = isAvailable && succeeds;
        if (done)
            QTimer::singleShot(0, [done, ok] { done(ok, ok ? QString() : QStringLiteral("fake scope failure")); });
    }

    bool isAvailable = true;
    bool succeeds = true;
    QList<QPair<qint64, QString>> placed;
};
