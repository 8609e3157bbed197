#pragma once

#include "SoftwareUpdaterDelegate.h"

#include <QDebug>
#include <QMetaType>
#include <QObject>

// Where an update stands, as the views show it.
struct UpdateStatus
{
    enum class Kind { Found, Failed, Idle, Downloading, Installing };
    Kind kind = Kind::Idle;
    QString version; // Found: the new version's display text
    QString error;   // Failed: the error's text

    static UpdateStatus found(const QString &version) { return {Kind::Found, version, {}}; }
    static UpdateStatus failed(const QString &error) { return {Kind::Failed, {}, error}; }
    static UpdateStatus idle() { return {}; }
    static UpdateStatus downloading() { return {Kind::Downloading, {}, {}}; }
    static UpdateStatus installing() { return {Kind::Installing, {}, {}}; }
    friend bool operator==(const UpdateStatus &, const UpdateStatus &) = default;
};
Q_DECLARE_METATYPE(UpdateStatus)
QDebug operator<<(QDebug debug, const UpdateStatus &status);

// Receives the update checker's callbacks on the GUI thread, publishes the
// state of an update and, after a login launch, refuses every check the user
// did not start.
class UpdateDelegate : public QObject, public SoftwareUpdaterDelegate
{
    Q_OBJECT
    Q_PROPERTY(UpdateStatus updateStatus READ updateStatus NOTIFY updateStatusChanged)
    Q_PROPERTY(double updateProgress READ updateProgress NOTIFY updateProgressChanged)

public:
    using UpdateStatus = ::UpdateStatus;

    explicit UpdateDelegate(QObject *parent = nullptr);

    UpdateStatus updateStatus() const { return m_updateStatus; }
    double updateProgress() const { return m_updateProgress; }
    bool blockAutomaticChecks() const { return m_blockAutomaticChecks; }
    void setBlockAutomaticChecks(bool block) { m_blockAutomaticChecks = block; }
    // The release of the last update found (with its link), until a later
    // report replaces the status.
    std::optional<AppcastItem> foundItem() const { return m_foundItem; }

    std::optional<UpdaterError> allowUpdateCheck(UpdateCheckKind kind) override;
    bool shouldAskForAutomaticChecks() override;
    void willRelaunchForUpdate() override;
    void updateFound(const AppcastItem &item) override;
    void noUpdateFound(const UpdaterError &error) override;
    void downloadFailed(const UpdaterError &error) override;
    void downloadStarting() override;
    void extractionStarting() override;
    void updateExtracted(const AppcastItem &item) override;

Q_SIGNALS:
    void updateStatusChanged(const UpdateStatus &status);
    void updateProgressChanged(double progress);

private:
    void setUpdateStatus(const UpdateStatus &status);
    void setUpdateProgress(double progress);

    UpdateStatus m_updateStatus;
    double m_updateProgress = 0;
    bool m_blockAutomaticChecks = false;
    std::optional<AppcastItem> m_foundItem;
};
