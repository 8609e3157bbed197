/*
 * Holds an authorisation status that only the test changes, so code can be driven through a grant
 * or a refusal without a system prompt.
 */
#pragma once

#include <platform/LocationAuthorization.h>

// An authorisation status set by the test; setStatus() reports a change.
class FakeLocationAuthorization : public LocationAuthorization
{
    Q_OBJECT
public:
    explicit FakeLocationAuthorization(Status status = Status::AuthorizedAlways, QObject *parent = nullptr)
        : LocationAuthorization(parent)
        , m_status(status)
    {
    }

    Status status() const override { return m_status; }
    // Only counted; the status stays as it is until setStatus().
    void requestWhenInUseAuthorization() override { ++m_requests; }

    int requests() const { return m_requests; }
    void setStatus(Status status)
    {
        // Stored before the signal, so a slot that calls status() sees the new value. The signal
        // goes out even when the value is the same.
        m_status = status;
        Q_EMIT authorizationChanged();
    }

private:
    Status m_status;
    int m_requests = 0;
};
