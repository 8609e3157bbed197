#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QVariant>

#include <functional>
#include <optional>

// The application's stored settings and state: an INI file under
// $XDG_CONFIG_HOME/dovrekin/velmora.conf. INI keeps no types, so every reader
// converts and states its own default; JSON values are stored as byte arrays.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The process-wide store of the application's settings file.
    static QString standardFilePath();

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    QStringList keys() const;

    // Readers with the caller's default for an absent or unreadable value.
    // A number that is NaN, or an integer beyond the range of qint64
    // ("1e30", "inf"), is unreadable: the default is used and a line logged.
    // Infinities stay readable as doubles (callers treat them as "none").
    bool boolValue(const QString &key, bool fallback = false) const;
    double doubleValue(const QString &key, double fallback = 0) const;
    qint64 integerValue(const QString &key, qint64 fallback = 0) const;
    QString stringValue(const QString &key, const QString &fallback = {}) const;
    // Only a stored byte array counts as data; a string or number is no data.
    std::optional<QByteArray> dataValue(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Writes pending changes to disk (e.g. before another process reads them).
    // False, with the reason reported, when the file could not be written
    // whole; the values stay in memory and the next sync writes them all.
    // QSettings' own deferred writes come here too, so none goes unchecked.
    bool sync();
    QString filePath() const;

    // Where the readers report an unreadable value; the application's log
    // installs itself here (the platform layer has no log of its own). Without
    // one, the report goes to the system journal.
    using Reporter = std::function<void(const QString &message)>;
    static void setReporter(Reporter reporter);

Q_SIGNALS:
    void changed(const QString &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    mutable QSettings m_settings;
    // Set after a failed write: the next sync writes every value again.
    bool m_rewriteAll = false;
};
