/*
 * Lets code ask for session actions without any taking place; each request gets the same answer
 * until the test changes it.
 */
#pragma once

#include <platform/SessionManager.h>

#include <QList>

// Records the requests and answers with `answer`.
class FakeSessionManager : public SessionManager
{
public:
    QCoro::Task<SessionRequestResult> request(SessionAction action) override
    {
        requests.append(action);
        co_return answer;
    }

    QList<SessionAction> requests;
    SessionRequestResult answer{true, QStringLiteral("fake"), {}};
};
