#pragma once

#include <QObject>

// One running Velmora per session bus. A second start by the user hands a
// reopen request to the running instance and ends, as opening an
// application that already runs does on other desktops.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "fr.dovrekin.velmora.Application")
public:
    static constexpr const char *serviceName = "fr.dovrekin.velmora";
    static constexpr const char *objectPath = "/fr/dovrekin/velmora";

    explicit SingleInstance(QObject *parent = nullptr);

    // True when this process now owns the service name, or when there is no
    // session bus to ask (then every instance is on its own).
    bool claim();
    // Asks the owner of the name to reopen; false when nobody answered.
    static bool askRunningInstanceToReopen();

public Q_SLOTS:
    Q_SCRIPTABLE void Reopen();

Q_SIGNALS:
    void reopenRequested();
};
