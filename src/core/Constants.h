#pragma once

#include "LoginModel.h"

#include <QList>
#include <QUrl>

class UserDefaults;

// Shared web addresses and the delay choices of the Editor's delay picker.
class Constants
{
public:
    // Settings of the build: keys in `defaults` override them, so a packager
    // or a user can point them elsewhere. Always valid http(s) addresses.
    static QUrl donationPageURL(const UserDefaults &defaults);   // key "_donationPageURL"
    static QUrl donationButtonURL(const UserDefaults &defaults); // key "_donationButtonURL"
    static QUrl websiteURL(const UserDefaults &defaults);        // key "_websiteURL"
    static QUrl faqURL(const UserDefaults &defaults);            // key "_faqURL"
    static QUrl faqShellURL(const UserDefaults &defaults);       // key "_faqShellURL"

    // The delays (seconds) offered for an item kind: 46 fixed values for
    // applications, web links, folders, documents and unknown items; 0, 1, ...
    // up to maxWaiting for volumes, scripts, AppleScripts and executables.
    static QList<double> delayValues(LoginItemKind kind, double maxWaiting);
};
