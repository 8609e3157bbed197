/*
 * Builds a small dialog around one line edit, filled from the item's stored record, and writes the
 * text back when Save is pressed. The constructor reads the record into m_unixExec once. save()
 * replaces just the args in that copy and hands the whole struct back, so its other settings
 * return as they were read. Cancel rejects the dialog without calling save(), and the record keeps
 * its old text.
 */
#include "ArgumentsSheet.h"

#include <widgets/FocusRing.h>
#include <widgets/WindowFit.h>

#include <core/ItemRecords.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ArgumentsSheet::ArgumentsSheet(const LoginItem &item, ItemRecords *records, QWidget *parent)
    : QDialog(parent)
    , m_item(item)
    , m_records(records)
    , m_field(new QLineEdit(this))
{
    setObjectName(QStringLiteral("argumentsSheet"));
    setWindowTitle(tr("Arguments"));
    setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, so it has to be created with new, and a plain pointer to it is
    // dangling afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(tr("Arguments for '%1'").arg(item.name));

    // An absent or unreadable record reads as no arguments, run in the app.
    if (m_records) {
        if (const std::optional<UnixExec> stored = m_records->unixExec(item.id))
            m_unixExec = *stored;
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *title = new QLabel(tr("Arguments for '%1'").arg(item.name), this);
    title->setObjectName(QStringLiteral("argumentsTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    layout->addWidget(title);

    m_field->setObjectName(QStringLiteral("argumentsField"));
    m_field->setPlaceholderText(tr("Arguments separated by spaces"));
    m_field->setAccessibleName(tr("Arguments"));
    m_field->setText(m_unixExec.args);
    m_field->setClearButtonEnabled(true);
    auto *fieldBox = new QVBoxLayout;
    fieldBox->setSpacing(4);
    fieldBox->addWidget(m_field);
    auto *hint = new QLabel(tr("Separate multiple values with spaces"), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setForegroundRole(QPalette::PlaceholderText);
    QFont hf = hint->font();
    // Relative to the user's font: 10 pt becomes 8.5 pt.
    hf.setPointSizeF(hf.pointSizeF() * 0.85);
    hint->setFont(hf);
    fieldBox->addWidget(hint);
    layout->addLayout(fieldBox);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // With auto-default off, Cancel does not become the default button when it gets the focus:
    // Return still means Save.
    cancel->setAutoDefault(false);
    auto *saveButton = new QPushButton(tr("Save"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setDefault(true);
    FocusRing::install(saveButton);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        save();
        accept();
    });

    // 320 wide for the usual font; wider when the text needs it, within the
    // screen's free area.
    WindowFit::followLayout(this, QSize(320, 0), QSize(320, 0));
    m_field->setFocus(Qt::OtherFocusReason);
}

void ArgumentsSheet::save()
{
    // Without records the sheet still opens and the Save button still closes it, but the text is
    // dropped.
    if (!m_records)
        return;
    // Stored exactly as typed; the engine splits it at blanks when it runs.
    m_unixExec.args = m_field->text();
    m_records->setUnixExec(m_item.id, m_unixExec);
}
