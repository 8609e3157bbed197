#pragma once

#include <QObject>

// Permission to read the Wi-Fi network name. Desktop Linux has no such
// permission (it is always granted), but the gate stays so that the rule
// "no name without authorisation" lives in one place and is tested.
class LocationAuthorization : public QObject
{
    Q_OBJECT
public:
    enum class Status {
        NotDetermined = 0,
        Restricted = 1,
        Denied = 2,
        AuthorizedAlways = 3,
        AuthorizedWhenInUse = 4,
    };
    Q_ENUM(Status)

    using QObject::QObject;
    ~LocationAuthorization() override;

    virtual Status status() const = 0;
    // Asks for permission; authorizationChanged() follows once the status is
    // known, also when it was known before.
    virtual void requestWhenInUseAuthorization() = 0;

Q_SIGNALS:
    void authorizationChanged();
};
