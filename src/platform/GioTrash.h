#pragma once

#include "Trash.h"

// The freedesktop trash (home trash or the volume's .Trash-<uid>) via g_file_trash.
class GioTrash : public Trash
{
public:
    bool moveToTrash(const QString &path, QString *error = nullptr) override;
};
