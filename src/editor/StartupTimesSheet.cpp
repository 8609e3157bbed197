#include "StartupTimesSheet.h"

StartupTimesSheet::StartupTimesSheet(const AppContext &context, const QUuid &setId, QWidget *parent)
    : QDialog(parent), m_context(context), m_setId(setId)
{
    setObjectName(QStringLiteral("startupTimesSheet"));
    setWindowModality(Qt::WindowModal);
}

StartupTimesSheet::~StartupTimesSheet() = default;
