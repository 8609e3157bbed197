#include "SettingsPane.h"

#include <QVBoxLayout>

SettingsPane::SettingsPane(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);
}

QSize SettingsPane::sizeHint() const
{
    int content = layout()->sizeHint().height();
    if (layout()->hasHeightForWidth())
        content = std::max(content, layout()->heightForWidth(paneWidth));
    return {paneWidth, std::max(paneHeight(), content)};
}

void SettingsPane::addSection(QWidget *section)
{
    static_cast<QVBoxLayout *>(layout())->addWidget(section);
}

void SettingsPane::addStretch()
{
    static_cast<QVBoxLayout *>(layout())->addStretch(1);
}
