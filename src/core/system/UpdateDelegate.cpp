/*
 * Turns the update checker's callbacks into a status and a progress value that views can follow.
 * Each goes through one setter that stores before it emits, so a slot reading the property sees
 * the new value. The found release is kept beside the status and lasts only while the status is
 * Found.
 */
#include "UpdateDelegate.h"

#include <core/Log.h>

QDebug operator<<(QDebug debug, const UpdateStatus &status)
{
    // Indexed by the value of Kind, so the order must match the enum: Found is 0, Installing is 4.
    static const char *const names[] = {"found", "failed", "idle", "downloading", "installing"};
    QDebugStateSaver saver(debug);
    debug.nospace() << names[int(status.kind)];
    if (status.kind == UpdateStatus::Kind::Found)
        debug << '(' << status.version << ')';
    else if (status.kind == UpdateStatus::Kind::Failed)
        debug << '(' << status.error << ')';
    return debug;
}

UpdateDelegate::UpdateDelegate(QObject *parent)
    : QObject(parent)
{
}

void UpdateDelegate::setUpdateStatus(const UpdateStatus &status)
{
    // Any other kind drops the release, so foundItem() is already empty once a download starts.
    if (status.kind != UpdateStatus::Kind::Found)
        m_foundItem.reset();
    m_updateStatus = status;
    Q_EMIT updateStatusChanged(status);
}

void UpdateDelegate::setUpdateProgress(double progress)
{
    m_updateProgress = progress;
    Q_EMIT updateProgressChanged(progress);
}

std::optional<UpdaterError> UpdateDelegate::allowUpdateCheck(UpdateCheckKind kind)
{
    // An empty result permits the check; while blocked, only a user's own check gets it.
    if (m_blockAutomaticChecks && kind != UpdateCheckKind::UserInitiated)
        return UpdaterError{UpdaterError::checkerDomain(), UpdaterError::CheckRefusedError,
                            QStringLiteral("Update checks are disabled during login")};
    return std::nullopt;
}

bool UpdateDelegate::shouldAskForAutomaticChecks()
{
    return !m_blockAutomaticChecks;
}

void UpdateDelegate::willRelaunchForUpdate()
{
    VLOG(Info, QStringLiteral(">>App will relaunch for update"));
}

void UpdateDelegate::updateFound(const AppcastItem &item)
{
    // Stored before the status, so that slots of updateStatusChanged can already read foundItem().
    m_foundItem = item;
    setUpdateStatus(UpdateStatus::found(item.displayVersion));
}

void UpdateDelegate::noUpdateFound(const UpdaterError &error)
{
    // A check without a result has no kind of its own; it shows as Failed with the checker's text.
    setUpdateStatus(UpdateStatus::failed(error.description));
}

void UpdateDelegate::downloadFailed(const UpdaterError &error)
{
    setUpdateStatus(UpdateStatus::failed(error.description));
}

void UpdateDelegate::downloadStarting()
{
    setUpdateStatus(UpdateStatus::downloading());
    // Clears the 1.0 an earlier extraction may have left.
    setUpdateProgress(0);
}

void UpdateDelegate::extractionStarting()
{
    setUpdateStatus(UpdateStatus::installing());
}

void UpdateDelegate::updateExtracted(const AppcastItem &item)
{
    VLOG(Info, QStringLiteral(">>Did extract update: ") + item.displayVersion);
    setUpdateProgress(1.0);
}
