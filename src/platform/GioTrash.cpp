/*
 * Trashes one path through GIO, blocking until that ends, and hands back GIO's message on failure.
 */
#include "GioTrash.h"

#include <QFile>

#include <gio/gio.h>

bool GioTrash::moveToTrash(const QString &path, QString *error)
{
    GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
    GError *gerror = nullptr;
    const bool ok = g_file_trash(file, nullptr, &gerror);
    g_object_unref(file);
    if (!ok) {
        if (error)
            *error = QString::fromUtf8(gerror->message);
        // Owned here, so freed even when the caller passed no `error`.
        g_error_free(gerror);
    }
    return ok;
}
