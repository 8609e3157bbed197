#pragma once

#include "LocationAuthorization.h"

// Linux grants the network name to every program of the user.
class DesktopLocationAuthorization : public LocationAuthorization
{
    Q_OBJECT
public:
    using LocationAuthorization::LocationAuthorization;

    Status status() const override { return Status::AuthorizedAlways; }
    void requestWhenInUseAuthorization() override;
};
