#pragma once

#include <core/LoginModel.h>

#include <QIcon>
#include <QObject>
#include <QUuid>

class IconCache;
class UserDefaults;

// The small icon of a Login Item. Never blocks: an icon that has to be
// fetched (a web link's favicon) comes later through iconChanged.
class AppImage : public QObject
{
    Q_OBJECT
public:
    AppImage(IconCache *cache, UserDefaults *defaults, QObject *parent = nullptr);
    ~AppImage() override;

    QIcon icon(const LoginItem &item);

Q_SIGNALS:
    void iconChanged(const QUuid &itemId);

private:
    IconCache *m_cache;
    UserDefaults *m_defaults;
};
