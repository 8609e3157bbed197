/*
 * Shows Qt's file dialogs without blocking the caller: each call sets up a dialog, opens it and
 * returns, and the answer reaches the completion later. The dialogs delete themselves once closed.
 * A save dialog belongs to the main window, which is asked for anew at each call, while an open
 * dialog has no parent.
 */
#include "WidgetFileDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace {

// With two types whose globs are *.a and *.b, the first entry matches "*.a *.b" and one entry for
// each type follows. A single type gets no combined entry, which would only repeat it.
QStringList nameFilters(const QList<FileDialogs::FileType> &types)
{
    QStringList filters;
    QStringList allGlobs;
    for (const FileDialogs::FileType &type : types) {
        filters << type.nameFilter();
        allGlobs << type.globs;
    }
    if (types.size() > 1)
        filters.prepend(QFileDialog::tr("Set files (%1)").arg(allGlobs.join(QLatin1Char(' '))));
    return filters;
}

} // namespace

WidgetFileDialogs::WidgetFileDialogs(std::function<QWidget *()> mainWindow)
    : m_mainWindow(std::move(mainWindow))
{
}

bool WidgetFileDialogs::hasMainWindow() const
{
    // A missing provider and one that returns null both count as no window.
    return m_mainWindow && m_mainWindow();
}

void WidgetFileDialogs::beginSaveSheet(const SaveRequest &request, SaveCompletion completion)
{
    QWidget *parent = m_mainWindow ? m_mainWindow() : nullptr;
    auto *dialog = new QFileDialog(parent, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!request.allowedTypes.isEmpty()) {
        dialog->setNameFilters(nameFilters(request.allowedTypes));
        // A name typed without a suffix gets that of the first type, so the order of allowedTypes
        // matters.
        dialog->setDefaultSuffix(request.allowedTypes.first().suffix());
    }
    // A folder that has since gone is ignored, and the dialog keeps its own starting folder.
    if (!request.directory.isEmpty() && QDir(request.directory).exists())
        dialog->setDirectory(request.directory);
    dialog->selectFile(request.proposedFileName);
    // The completion is copied into the handler because this function returns before the user
    // answers. Cancelling calls it too, with an empty path.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        if (completion)
            completion(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

void WidgetFileDialogs::beginOpenPanel(const OpenRequest &request, OpenCompletion completion)
{
    auto *dialog = new QFileDialog(nullptr, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Folders can be picked only when files are not allowed; a request for both gets a file
    // dialog. Multiple selection applies to files alone.
    if (request.canChooseDirectories && !request.canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.message.isEmpty())
        dialog->setLabelText(QFileDialog::LookIn, request.message);
    if (!request.directory.isEmpty() && QDir(request.directory).exists())
        dialog->setDirectory(request.directory);
    if (!request.allowedTypes.isEmpty())
        dialog->setNameFilters(nameFilters(request.allowedTypes));
    // Cancelling gives an empty list, so the caller hears of that as well.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        if (completion)
            completion(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}
