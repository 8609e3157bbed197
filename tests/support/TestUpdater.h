#pragma once

#include <core/system/SoftwareUpdater.h>
#include <core/system/UpdaterModel.h>
#include <platform/fake/FakeUpdateFeed.h>

#include <memory>

// An update checker on a fake feed that never goes out; with no address the
// checker has no feed, as in an installation without one.
inline std::unique_ptr<UpdaterModel> testUpdater(UserDefaults &defaults, const QString &feedUrl = {})
{
    UpdaterModel::Options options;
    options.feed = std::make_unique<FakeUpdateFeed>();
    options.defaults = &defaults;
    options.feedUrl = feedUrl;
    options.currentVersion = QStringLiteral("1.0");
    options.loginLaunch = false;
    return std::make_unique<UpdaterModel>(std::move(options));
}
