#pragma once

#include <core/LoginModel.h>

#include <QDialog>

class QLineEdit;
class ItemRecords;

// The window-modal sheet in which the user edits the command-line arguments
// of a Unix-executable item. Only "Save" writes the item's "_args." record,
// at once; whether it runs in the application or in a terminal stays as
// stored.
class ArgumentsSheet : public QDialog
{
    Q_OBJECT
public:
    ArgumentsSheet(const LoginItem &item, ItemRecords *records, QWidget *parent = nullptr);

    QLineEdit *argumentsField() const { return m_field; }
    void save();

private:
    LoginItem m_item;
    ItemRecords *m_records;
    UnixExec m_unixExec;
    QLineEdit *m_field;
};
