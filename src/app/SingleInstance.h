#pragma once

#include <QObject>

#include <memory>

class QLockFile;

// One running Velmora per session bus. A second start by the user hands a
// reopen request to the running instance and ends, as opening an
// application that already runs does on other desktops. Without a session
// bus a lock file stands in, so two processes never edit the sets at once.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "fr.dovrekin.velmora.Application")
public:
    static constexpr const char *serviceName = "fr.dovrekin.velmora";
    static constexpr const char *objectPath = "/fr/dovrekin/velmora";

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process now owns the service name, or, without a
    // session bus, the lock file.
    bool claim();
    // After a failed claim(): another process holds the lock file (no bus).
    bool heldByAnotherProcess() const { return m_heldElsewhere; }
    // $XDG_RUNTIME_DIR/velmora/instance.lock, or beside the settings file
    // when the session has no runtime folder.
    static QString lockFilePath();
    // Asks the owner of the name to reopen; false when nobody answered.
    static bool askRunningInstanceToReopen();

public Q_SLOTS:
    Q_SCRIPTABLE void Reopen();

Q_SIGNALS:
    void reopenRequested();

private:
    bool claimLockFile();

    std::unique_ptr<QLockFile> m_lock;
    bool m_heldElsewhere = false;
};
