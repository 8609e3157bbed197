#pragma once

#include <glib.h>

#include <memory>

// Owns a GLib key file (desktop entries are read and written through these).
struct KeyFileDeleter
{
    void operator()(GKeyFile *file) const { g_key_file_unref(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// The group that holds a desktop entry's keys.
inline constexpr char kDesktopEntryGroup[] = "Desktop Entry";
