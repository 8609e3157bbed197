/*
 * Defaults for a mounter whose list is ready at once and which reports neither changes nor asking
 * time.
 */
#include "VolumeMounter.h"

VolumeMounter::~VolumeMounter() = default;

QCoro::Task<VolumeListing> VolumeMounter::listVolumes()
{
    co_return mountedVolumes();
}

void VolumeMounter::setChangeHandler(std::function<void()>) {}

VolumeMounter::AskingTime VolumeMounter::askingTime(const QString &) const
{
    return {};
}
