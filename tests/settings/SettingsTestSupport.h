#pragma once

#include <platform/UserDefaults.h>

#include <QDir>
#include <QUuid>

#include <memory>

// A settings file of its own for each test, in the test's temporary home.
inline std::unique_ptr<UserDefaults> freshDefaults()
{
    const QString path = QDir::home().filePath(QStringLiteral("settings-%1.conf").arg(QUuid::createUuid().toString(QUuid::Id128)));
    return std::make_unique<UserDefaults>(path);
}
