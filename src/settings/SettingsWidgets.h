#pragma once

#include <core/Settings.h>

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QVBoxLayout;
class UserDefaults;

// A 20 x 20 coloured rounded square with a white symbol from the icon theme
// (the square alone when the theme has no such symbol).
class SettingsIcon : public QWidget
{
    Q_OBJECT
public:
    SettingsIcon(const QString &symbol, const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {20, 20}; }
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }

    // The icon as a pixmap, for widgets that take an icon.
    static QPixmap pixmap(const QString &symbol, const QColor &color, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
};

// A row label: a SettingsIcon and a text. The text may hold **bold** parts;
// everything else in it is plain text.
class SettingsLabel : public QWidget
{
    Q_OBJECT
public:
    SettingsLabel(const QString &title, const QString &symbol, const QColor &color, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const { return m_title; }
    QLabel *textLabel() const { return m_text; }

    // "**x**" parts in bold; the rest escaped.
    static QString boldMarkup(const QString &text);

private:
    QString m_title;
    QLabel *m_text;
};

// A clickable form row: icon, title (shown exactly as given), and an outward
// arrow at the end. A click anywhere on the row runs the action.
class SettingsLinkRow : public QFrame
{
    Q_OBJECT
public:
    SettingsLinkRow(const QString &title, QWidget *icon, std::function<void()> action, QWidget *parent = nullptr);
    QString title() const { return m_title; }

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_title;
    std::function<void()> m_action;
};

// A slider over the steps min, min+step, ... max. It shows a stored value at
// the nearest step without changing what is stored; only a move by the user
// emits valueChosen.
class StepSlider : public QSlider
{
    Q_OBJECT
public:
    StepSlider(double minimum, double maximum, double step, QWidget *parent = nullptr);

    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    double step() const { return m_step; }
    // The step position shown.
    double stepValue() const;
    // Shows `value` at its nearest step; emits nothing.
    void showValue(double value);
    // The step nearest `value`, within the range (the minimum for a NaN).
    double snapped(double value) const;

Q_SIGNALS:
    void valueChosen(double value);

private:
    double m_minimum;
    double m_maximum;
    double m_step;
    bool m_loading = false;
};

// A form section: an optional header, a framed box of rows, an optional footer.
class SettingsSection : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsSection(const QString &header = {}, QWidget *parent = nullptr);
    void setHeader(const QString &text);
    void setHeaderWidget(QWidget *widget); // replaces the header text
    void setFooter(const QString &text);
    QLabel *headerLabel() const { return m_header; }
    QLabel *footerLabel() const { return m_footer; }
    // Adds a row: a label on the left and an optional control on the right.
    void addRow(QWidget *label, QWidget *control = nullptr);
    void addWidget(QWidget *widget);
    QVBoxLayout *rows() const { return m_rows; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void addSeparatorIfNeeded();
    // The panel in the text fields' colour, its controls' edges readable on it.
    void paintPanel();

    QLabel *m_header;
    QWidget *m_headerWidget = nullptr;
    QFrame *m_box;
    QVBoxLayout *m_rows;
    QLabel *m_footer;
};

// The stored-settings side of a control: reads the key with the control's own
// default, shows it (snapped, never written), and follows later changes of the
// key. Writes happen only in the control's user handlers.
namespace SettingsBinding {
void bindToggle(QCheckBox *box, UserDefaults *defaults, const Settings::Flag &setting,
                std::function<void(bool)> afterUserChange = {});
void bindSlider(StepSlider *slider, UserDefaults *defaults, const Settings::Number &setting,
                std::function<void(double)> afterShow = {});
// The slider shows and chooses seconds.
void bindSlider(StepSlider *slider, UserDefaults *defaults, const Settings::Duration &setting,
                std::function<void(double)> afterShow = {});
// Secondary text: the window text at reduced opacity.
void applySecondaryStyle(QLabel *label);
// The caption style of footers: secondary, in a smaller font.
void applyFooterStyle(QLabel *label);
} // namespace SettingsBinding
