#pragma once

#include <QString>

// The user's trash. GioTrash is the freedesktop trash through GIO; tests use
// FakeTrash. Safe to call from a worker thread.
class Trash
{
public:
    virtual ~Trash();
    // Moves the file or folder (a symbolic link itself, not its target) to
    // the trash; false with `error` set when that failed.
    virtual bool moveToTrash(const QString &path, QString *error = nullptr) = 0;
};
