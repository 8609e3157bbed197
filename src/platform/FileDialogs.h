#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The open and save panels, declared without Widgets so that core can ask for
// them. The application implements this over QFileDialog; tests use
// FakeFileDialogs and answer the panels themselves, so nothing blocks in exec().
//
// Every request is answered exactly once, after the call has returned, on the
// GUI thread. A caller whose object may be gone by then guards its callback
// (QPointer) itself.
class FileDialogs
{
public:
    // One kind of file a panel offers: a MIME type of shared-mime-info plus the
    // globs and a description for desktops whose MIME database lacks the type.
    struct FileType
    {
        QString mimeType;     // "application/x-velmora-set"
        QString description;  // "Velmora set file"
        QStringList globs;    // {"*.velmora"}; the first one gives the default suffix

        // "Velmora set file (*.velmora)", a QFileDialog name filter.
        QString nameFilter() const;
        // "velmora" from "*.velmora"; empty when the first glob has no plain suffix.
        QString suffix() const;
    };

    struct SaveRequest
    {
        QString title;
        QString proposedFileName; // a file name only, no folder
        QString directory; // where the panel opens; empty: the panel's own choice
        QList<FileType> allowedTypes; // empty: any file
    };

    struct OpenRequest
    {
        QString title;
        QString message;
        QString directory; // empty: the panel's own choice
        QList<FileType> allowedTypes; // empty: any file
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
    };

    // The chosen path; empty when the user cancelled.
    using SaveCompletion = std::function<void(const QString &path)>;
    // The chosen paths in the panel's order; empty when the user cancelled.
    using OpenCompletion = std::function<void(const QStringList &paths)>;

    virtual ~FileDialogs() = default;

    // Whether there is a main window that a sheet can be attached to.
    virtual bool hasMainWindow() const = 0;
    // A save panel attached to the main window (window-modal, not blocking).
    virtual void beginSaveSheet(const SaveRequest &request, SaveCompletion completion) = 0;
    // A free-standing open panel (not blocking).
    virtual void beginOpenPanel(const OpenRequest &request, OpenCompletion completion) = 0;
};
