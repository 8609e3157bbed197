#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

enum class SessionAction {
    LogOut,
    Restart,
};

struct SessionRequestResult
{
    bool accepted = false;
    QString service;       // the service that took the request
    QStringList failures;  // one line per service that was tried and failed, or skipped
};

// Ends the user's session or restarts the computer through the desktop, the
// way its own menu would: applications are asked to quit and may object.
// Nothing is ever forced. Where the call allows it the session is not saved:
// a saved session would start Velmora again at the next login, beside the
// start that runs the login set.
class SessionManager
{
public:
    virtual ~SessionManager() = default;
    virtual QCoro::Task<SessionRequestResult> request(SessionAction action) = 0;
};
