/*
 * Resolves web addresses from settings with a built-in fallback, and lists the delays offered for
 * an item kind. The address getters share one check, so an unusable stored value is logged and
 * replaced, not returned. Delay lists take two shapes: whole seconds up to a given maximum, or a
 * fixed series whose steps widen from 1 to 5 to 60 seconds.
 */
#include "Constants.h"

#include <core/Settings.h>

#include "Log.h"
#include <platform/UserDefaults.h>

#include <cmath>

namespace {

// A stored address replaces the built-in one only when it is a valid web
// address.
QUrl webAddress(const UserDefaults &defaults, const Settings::Text &setting, const char *builtIn)
{
    const QString stored = Settings::value(defaults, setting);
    if (!stored.isEmpty()) {
        // StrictMode rejects malformed text instead of repairing it. QUrl lower-cases the scheme,
        // so a stored "HTTPS" passes the comparison below.
        const QUrl url(stored, QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (url.isValid() && !url.host().isEmpty()
            && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            return url;
        VLOG(Error, QStringLiteral("Ignoring invalid web address stored under %1").arg(setting.key));
    }
    return QUrl(QString::fromUtf8(builtIn), QUrl::StrictMode);
}

// Longer waits than this are no choice a picker can offer; a larger stored
// value is a damaged setting.
constexpr double maxSteppedDelay = 3600;

} // namespace

QUrl Constants::donationPageURL(const UserDefaults &defaults)
{
    return webAddress(defaults, Settings::donationPageURL, "https://www.dovrekin.fr/velmora/donate.html");
}

QUrl Constants::donationButtonURL(const UserDefaults &defaults)
{
    return webAddress(defaults, Settings::donationButtonURL, "https://www.paypal.com/donate/?hosted_button_id=VELMORA0DOVREKIN");
}

QUrl Constants::websiteURL(const UserDefaults &defaults)
{
    return webAddress(defaults, Settings::websiteURL, "https://www.dovrekin.fr/velmora/");
}

QUrl Constants::faqURL(const UserDefaults &defaults)
{
    return webAddress(defaults, Settings::faqURL, "https://www.dovrekin.fr/velmora/faqs.html");
}

QUrl Constants::faqShellURL(const UserDefaults &defaults)
{
    return webAddress(defaults, Settings::faqShellURL, "https://www.dovrekin.fr/velmora/faqs.html#shell");
}

QList<double> Constants::delayValues(LoginItemKind kind, double maxWaiting)
{
    switch (kind) {
    case LoginItemKind::Volume:
    case LoginItemKind::Script:
    case LoginItemKind::AppleScript:
    case LoginItemKind::UnixExecutable: {
        QList<double> values;
        // Not a number gives an empty list, as a negative maximum does through the loop below.
        if (std::isnan(maxWaiting))
            return values;
        if (maxWaiting > maxSteppedDelay) {
            VLOG(Error, QStringLiteral("Maximum waiting time %1 s is out of range; offering up to %2 s")
                            .arg(maxWaiting)
                            .arg(maxSteppedDelay));
            maxWaiting = maxSteppedDelay;
        }
        // The cap above also covers infinity, which would keep this loop from ending. A maximum of
        // 2.5 gives 0, 1 and 2; a maximum of 0 gives just 0.
        for (double value = 0; value <= maxWaiting; value += 1)
            values.append(value);
        return values;
    }
    case LoginItemKind::Application:
    case LoginItemKind::Url:
    case LoginItemKind::Folder:
    case LoginItemKind::Document:
    case LoginItemKind::Unknown:
        break;
    }
    // `maxWaiting` plays no part here: 31 values from 0 to 30, 6 from 35 to 60 and 9 from 120 to
    // 600, in ascending order.
    QList<double> values;
    for (int second = 0; second <= 30; ++second)
        values.append(second);
    for (int seconds = 35; seconds <= 60; seconds += 5)
        values.append(seconds);
    for (int seconds = 120; seconds <= 600; seconds += 60)
        values.append(seconds);
    return values;
}
