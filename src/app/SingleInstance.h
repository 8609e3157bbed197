#pragma once

#include <QObject>

#include <memory>

class QLockFile;

// One running Velmora per graphical session. A second start by the user
// hands a reopen request to the running instance and ends, as opening an
// application that already runs does on other desktops. The user's first
// Velmora holds the plain name on the session bus; a systemd user bus is
// shared by all of the user's sessions, so a Velmora of another session
// (another display or login session) is no reason to hand over: this one then
// holds a name of its own session. Without a session bus a lock file stands
// in, so two processes never edit the sets at once.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "fr.dovrekin.velmora.Application")
public:
    static constexpr const char *serviceName = "fr.dovrekin.velmora";
    static constexpr const char *objectPath = "/fr/dovrekin/velmora";

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process now owns the service name of this session, or,
    // without a session bus, the lock file.
    bool claim();
    // After a failed claim(): another process holds the lock file (no bus).
    bool heldByAnotherProcess() const { return m_heldElsewhere; }
    // $XDG_RUNTIME_DIR/velmora/instance.lock, or beside the settings file
    // when the session has no runtime folder.
    static QString lockFilePath();
    // The name a Velmora of this session holds when one of another session
    // holds the plain one.
    static QString sessionServiceName();
    // After a failed claim(): asks the Velmora of this session to reopen,
    // handing it the activation token this start was given
    // (XDG_ACTIVATION_TOKEN: on Wayland only a window with the user's token
    // may take the focus); false when nobody answered.
    bool askRunningInstanceToReopen(const QString &activationToken = {}) const;

public Q_SLOTS:
    Q_SCRIPTABLE void Reopen();
    Q_SCRIPTABLE void ReopenWithActivationToken(const QString &token);

Q_SIGNALS:
    // `activationToken` is empty when the new start had none.
    void reopenRequested(const QString &activationToken);

private:
    bool claimLockFile();
    bool registerOn(const QString &name);

    // Whom a start that finds this session's Velmora running asks to reopen.
    QString m_handOverTo = QString::fromLatin1(serviceName);

    std::unique_ptr<QLockFile> m_lock;
    bool m_heldElsewhere = false;
};
