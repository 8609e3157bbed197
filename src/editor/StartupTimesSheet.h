#pragma once

#include <app/AppContext.h>

#include <QDialog>
#include <QUuid>

// The window-modal sheet of a set's recorded startup times, with CSV export.
class StartupTimesSheet : public QDialog
{
    Q_OBJECT
public:
    StartupTimesSheet(const AppContext &context, const QUuid &setId, QWidget *parent);
    ~StartupTimesSheet() override;

private:
    AppContext m_context;
    QUuid m_setId;
};
