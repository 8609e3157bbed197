#pragma once

#include "SettingsPane.h"

class SettingsLinkRow;
class UserDefaults;
class Workspace;

// The fourth pane: two links to donation pages, opened in the default browser.
class DonationView : public SettingsPane
{
    Q_OBJECT
public:
    DonationView(Workspace *workspace, const UserDefaults *defaults, QWidget *parent = nullptr);
    int paneHeight() const override { return 200; }

    SettingsLinkRow *coffeeRow() const { return m_coffee; }
    SettingsLinkRow *payPalRow() const { return m_payPal; }
    QString footerText() const { return m_footer; }

    // The two artworks, drawn: a cup and a "P" badge.
    static QPixmap coffeeImage(qreal devicePixelRatio = 1);
    static QPixmap payPalImage(qreal devicePixelRatio = 1);

private:
    SettingsLinkRow *m_coffee;
    SettingsLinkRow *m_payPal;
    QString m_footer;
};
