#pragma once

#include <QWidget>

// The common layout of every settings pane: 460 points wide or as wide as
// its rows need, as tall as the pane's height or its content, whichever is
// more.
class SettingsPane : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPane(QWidget *parent = nullptr);

    // The height the pane asks for; its content may need more.
    virtual int paneHeight() const = 0;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int paneWidth = 460;

Q_SIGNALS:
    // The pane's height changed (rows that come and go).
    void heightChanged();

protected:
    void addSection(QWidget *section);
    void addStretch();
};
