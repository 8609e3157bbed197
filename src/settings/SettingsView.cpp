#include "SettingsView.h"

SettingsView::SettingsView(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("settingsView"));
}
