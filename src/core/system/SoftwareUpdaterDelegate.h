#pragma once

#include "Appcast.h"

#include <QString>

#include <optional>

// Who asked for an update check. Only a check the user started is 0.
enum class UpdateCheckKind : int {
    UserInitiated = 0,
    Background = 1,  // the scheduled, automatic check
    Information = 2, // a quiet look at the feed, for views
};

// An error of the update checker: its domain, a code and a text for people.
struct UpdaterError
{
    QString domain;
    int code = 0;
    QString description;

    static QString checkerDomain() { return QStringLiteral("fr.dovrekin.velmora.updater"); }
    enum Code {
        NoUpdateError = 1,
        FeedUnavailableError = 2,
        FeedUnreadableError = 3,
        NotStartedError = 4,
        CheckInProgressError = 5,
        CheckRefusedError = 1001,
    };
    friend bool operator==(const UpdaterError &, const UpdaterError &) = default;
};

// What the update checker tells and asks its owner. The checker never
// downloads or installs anything, so the download and extraction callbacks
// are part of the contract but are not called by it.
class SoftwareUpdaterDelegate
{
public:
    virtual ~SoftwareUpdaterDelegate() = default;

    // Nothing: the check may run; an error: it is refused with that error.
    virtual std::optional<UpdaterError> allowUpdateCheck(UpdateCheckKind kind) = 0;
    virtual bool shouldAskForAutomaticChecks() = 0;
    virtual void willRelaunchForUpdate() = 0;
    virtual void updateFound(const AppcastItem &item) = 0;
    virtual void noUpdateFound(const UpdaterError &error) = 0;
    virtual void downloadFailed(const UpdaterError &error) = 0;
    virtual void downloadStarting() = 0;
    virtual void extractionStarting() = 0;
    virtual void updateExtracted(const AppcastItem &item) = 0;
};
