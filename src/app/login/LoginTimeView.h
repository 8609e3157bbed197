#pragma once

#include <QDateTime>
#include <QWidget>

class QLabel;
class UserDefaults;

// One footnote line: when the computer was started and, when a login run has
// stored its date, when the last one took place. Read when the view is shown.
class LoginTimeView : public QWidget
{
    Q_OBJECT
public:
    explicit LoginTimeView(UserDefaults *defaults, QWidget *parent = nullptr);

    QString text() const;
    // Long date, short time, in the user's locale.
    static QString formatDate(const QDateTime &date);
    // The line for a boot time and a stored login date (invalid: none).
    static QString lineText(const QDateTime &bootTime, const QVariant &storedLoginDate);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    UserDefaults *m_defaults;
    QLabel *m_label;
};
