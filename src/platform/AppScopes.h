#pragma once

#include <QString>

#include <functional>

// Gives each program Velmora launches a control group of its own, as desktop
// shells do: a transient systemd scope. Without it, everything launched sits
// in the unit that started Velmora (its autostart service), shares that
// unit's short stop time-out at logout and is stopped with it.
class AppScopes
{
public:
    // Called once with the outcome; `error` says why when it failed.
    using Done = std::function<void(bool ok, const QString &error)>;

    virtual ~AppScopes();

    // Whether scopes can be made here (a systemd user manager is running).
    virtual bool available() = 0;
    // Moves the running process `pid` into a new scope named after the
    // launched application. Returns at once; `done` follows later from the
    // event loop. Without a manager, `done` says so and nothing changes.
    virtual void placeInOwnScope(qint64 pid, const QString &appId, Done done = {}) = 0;

    // "app-<launcher>-<appId>-<random>.scope", each part escaped the way
    // systemd escapes unit name parts ('-' and anything outside
    // [A-Za-z0-9:_.] as \xNN), so the dashes only ever separate the parts.
    // The ID is cut where the whole would pass kMaxUnitNameLength.
    static QString scopeName(const QString &launcher, const QString &appId, const QString &random);
    static QString escapeUnitPart(const QString &text);

    // The longest unit name the systemd manager takes.
    static constexpr qsizetype kMaxUnitNameLength = 255;
};
