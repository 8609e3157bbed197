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
    // Wider when a row does not fit (a larger font): its text is never cut.
    const int width = std::max(paneWidth, layout()->minimumSize().width());
    int content = layout()->sizeHint().height();
    if (layout()->hasHeightForWidth())
        content = std::max(content, layout()->heightForWidth(width));
    return {width, std::max(paneHeight(), content)};
}

void SettingsPane::addSection(QWidget *section)
{
    static_cast<QVBoxLayout *>(layout())->addWidget(section);
}

void SettingsPane::addStretch()
{
    static_cast<QVBoxLayout *>(layout())->addStretch(1);
}
