#pragma once

#include <platform/FileDialogs.h>

#include <QPointer>
#include <QWidget>

#include <functional>

// The open and save panels as QFileDialogs. The save panel is a sheet of the
// main window (window-modal); the open panel stands alone. Neither blocks.
class WidgetFileDialogs : public FileDialogs
{
public:
    // `mainWindow` answers the window that sheets attach to (none: no sheet).
    explicit WidgetFileDialogs(std::function<QWidget *()> mainWindow);

    bool hasMainWindow() const override;
    void beginSaveSheet(const SaveRequest &request, SaveCompletion completion) override;
    void beginOpenPanel(const OpenRequest &request, OpenCompletion completion) override;

private:
    std::function<QWidget *()> m_mainWindow;
};
