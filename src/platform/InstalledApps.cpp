/*
 * Reads the desktop entries through GIO, copies what a menu shows into InstalledApp values and
 * sorts them by name. Entries that are not meant for this desktop, or that lack a name or a file,
 * are dropped on the way. The sort relies on compareNames(), which walks two names piece by piece
 * so that numbers order by value. Searching works separately, on the copied texts alone.
 */
#include "InstalledApps.h"

#include <QCollator>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>

namespace {

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QString iconText(GIcon *icon)
{
    if (!icon)
        return {};
    if (G_IS_THEMED_ICON(icon)) {
        const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        // A themed icon lists its names in order of preference; only the first is kept.
        return names && names[0] ? QString::fromUtf8(names[0]) : QString();
    }
    if (G_IS_FILE_ICON(icon)) {
        // The path is a newly allocated string that must be freed here, and null for a file
        // without a local path, which text() turns into an empty string.
        gchar *path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        const QString result = text(path);
        g_free(path);
        return result;
    }
    return {};
}

// Names as a menu orders them: letter case aside, runs of digits by their
// value ("Tool 9" before "Tool 10"), the rest by the locale.
int compareNames(const QCollator &collator, const QString &a, const QString &b)
{
    const QString x = a.toCaseFolded();
    const QString y = b.toCaseFolded();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        const bool digitsX = x.at(i).isDigit();
        const bool digitsY = y.at(j).isDigit();
        qsizetype endX = i;
        // Each piece is the longest run of only digits or only other characters.
        while (endX < x.size() && x.at(endX).isDigit() == digitsX)
            ++endX;
        qsizetype endY = j;
        while (endY < y.size() && y.at(endY).isDigit() == digitsY)
            ++endY;
        const QString pieceX = x.mid(i, endX - i);
        const QString pieceY = y.mid(j, endY - j);
        int order = 0;
        // "tool 9" and "tool 10" tie on "tool ", then "9" is shorter than "10" and sorts first.
        // Once leading zeros are gone, the longer number is the larger, and equal lengths compare
        // digit by digit. No conversion to an integer means that long runs cannot overflow.
        if (digitsX && digitsY) {
            const auto stripped = [](QString digits) {
                while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
                    digits.remove(0, 1);
                return digits;
            };
            const QString nx = stripped(pieceX);
            const QString ny = stripped(pieceY);
            order = nx.size() != ny.size() ? (nx.size() < ny.size() ? -1 : 1) : nx.compare(ny);
        } else {
            order = collator.compare(pieceX, pieceY);
        }
        if (order != 0)
            return order;
        i = endX;
        j = endY;
    }
    // All shared pieces tied, so the name with text left over comes second; 0 means that both
    // ended together.
    return (i < x.size()) - (j < y.size());
}

} // namespace

bool InstalledApp::matches(const QString &search) const
{
    const QStringList words = search.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The line breaks between the fields keep a typed word from matching across the end of one and
    // the start of the next. An empty search has no words and matches every application.
    const QString haystack = QStringList{name, genericName, keywords.join(QLatin1Char(' ')), comment, id}.join(QLatin1Char('\n'));
    return std::all_of(words.cbegin(), words.cend(),
                       [&haystack](const QString &word) { return haystack.contains(word, Qt::CaseInsensitive); });
}

QList<InstalledApp> InstalledApps::list()
{
    QList<InstalledApp> apps;
    GList *all = g_app_info_get_all();
    // The cap counts the applications kept, not the entries looked at.
    for (GList *node = all; node && apps.size() < maxApps; node = node->next) {
        auto *info = static_cast<GAppInfo *>(node->data);
        // Hidden, NoDisplay, OnlyShowIn another desktop: not in any menu here.
        if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info))
            continue;
        auto *desktop = G_DESKTOP_APP_INFO(info);
        InstalledApp app;
        app.id = text(g_app_info_get_id(info));
        app.name = text(g_app_info_get_display_name(info));
        app.genericName = text(g_desktop_app_info_get_generic_name(desktop));
        app.comment = text(g_app_info_get_description(info));
        if (const char *const *keywords = g_desktop_app_info_get_keywords(desktop)) {
            for (const char *const *k = keywords; *k; ++k)
                app.keywords.append(QString::fromUtf8(*k));
        }
        app.icon = iconText(g_app_info_get_icon(info));
        app.filePath = text(g_desktop_app_info_get_filename(desktop));
        if (app.name.isEmpty() || app.filePath.isEmpty())
            continue;
        apps.append(app);
    }
    // Releases the list and the reference held on each entry, including those the loop did not
    // reach. The applications hold copies of the texts.
    g_list_free_full(all, g_object_unref);

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(apps.begin(), apps.end(), [&collator](const InstalledApp &a, const InstalledApp &b) {
        const int order = compareNames(collator, a.name, b.name);
        // Equal names fall back to the ID, so their order does not change from one listing to the
        // next.
        return order != 0 ? order < 0 : a.id < b.id;
    });
    return apps;
}
