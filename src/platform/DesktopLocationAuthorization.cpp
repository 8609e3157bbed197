#include "DesktopLocationAuthorization.h"

void DesktopLocationAuthorization::requestWhenInUseAuthorization()
{
    // Reported later, as a real permission service would, so the requester
    // has finished its own set-up first.
    QMetaObject::invokeMethod(this, &LocationAuthorization::authorizationChanged, Qt::QueuedConnection);
}
