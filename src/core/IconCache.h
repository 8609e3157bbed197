#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

// File icons by file path, for the run view's tiles and the Editor's rows.
// The application shell owns one and hands it to the views; it is used on
// the GUI thread only. Entries are never evicted: the set of paths is the
// items of the user's sets, which stays small.
class IconCache
{
public:
    using Provider = std::function<QIcon(const QString &path)>;

    // Without a provider, icons come from defaultIcon().
    explicit IconCache(Provider provider = {});

    std::optional<QIcon> lookup(const QString &path) const;
    void insert(const QString &path, const QIcon &icon);
    // The cached icon, or the provider's, stored under the path.
    QIcon icon(const QString &path);

    void setProvider(Provider provider);
    int count() const { return int(m_icons.size()); }

    // A desktop entry's Icon= from the icon theme (or its absolute file), else
    // the theme icon of the file's content type.
    static QIcon defaultIcon(const QString &path);

private:
    Provider m_provider;
    QHash<QString, QIcon> m_icons;
};
