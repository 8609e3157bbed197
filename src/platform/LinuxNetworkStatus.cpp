/*
 * Reports whether the machine has a usable network path and whether Wi-Fi is up. start() settles
 * on one source: the NetworkManager backend, whose signals lead to reportBackendPath(), or a timer
 * that runs poll() over the files below procRoot and sysRoot. Both end in report(), which stores
 * the path and emits pathChanged. The first reading is queued, so currentPath() returns a default
 * NetworkPath until the event loop has run.
 */
#include "LinuxNetworkStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr unsigned RouteUp = 0x0001;      // RTF_UP
constexpr unsigned RouteReject = 0x0200;  // RTF_REJECT

// Reads at most 1 MiB (1 << 20 bytes). A file that cannot be opened reads as empty, which the
// callers see as no route or not up.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1 << 20);
}

// Interfaces without an operstate file (or "unknown", as tun and ppp report)
// are taken as up: the route itself is the evidence there.
bool interfaceUp(const QString &sysRoot, const QByteArray &name)
{
    const QString stateFile = sysRoot + QStringLiteral("/class/net/") + QString::fromLocal8Bit(name)
                              + QStringLiteral("/operstate");
    if (!QFileInfo::exists(stateFile))
        return true;
    // The kernel ends the word with a newline, so it is trimmed before the comparison.
    const QByteArray state = readSmallFile(stateFile).trimmed();
    return state == "up" || state == "unknown";
}

bool ipv4DefaultRoute(const QString &procRoot, const QString &sysRoot)
{
    // The loop starts at 1 because the first line holds the column titles.
    const QList<QByteArray> lines = readSmallFile(procRoot + QStringLiteral("/net/route")).split('\n');
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified() turns tabs and padding into single spaces, so the split gives one field per
        // column. The mask, at index 7, is the last one needed.
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool flagsOk = false;
        // Flags are hexadecimal: "0003" has RouteUp set and passes, "0201" also has RouteReject
        // and is skipped.
        const unsigned flags = fields.at(3).toUInt(&flagsOk, 16);
        if (!flagsOk || !(flags & RouteUp) || (flags & RouteReject))
            continue;
        if (fields.at(1).toUInt(nullptr, 16) != 0 || fields.at(7).toUInt(nullptr, 16) != 0)
            continue;
        if (interfaceUp(sysRoot, fields.at(0)))
            return true;
    }
    return false;
}

bool ipv6DefaultRoute(const QString &procRoot, const QString &sysRoot)
{
    // This table has no title line, so every line is read.
    const QList<QByteArray> lines = readSmallFile(procRoot + QStringLiteral("/net/ipv6_route")).split('\n');
    // dest prefix src srcprefix nexthop metric refcnt use flags iface
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10)
            continue;
        // Compared as text: ::/0 is written as 32 zeros with the prefix length "00".
        if (fields.at(0) != QByteArray(32, '0') || fields.at(1) != "00")
            continue;
        bool flagsOk = false;
        const unsigned flags = fields.at(8).toUInt(&flagsOk, 16);
        // The kernel keeps an unreachable ::/0 on lo; that is no route.
        if (!flagsOk || !(flags & RouteUp) || (flags & RouteReject) || fields.at(9) == "lo")
            continue;
        if (interfaceUp(sysRoot, fields.at(9)))
            return true;
    }
    return false;
}

} // namespace

LinuxNetworkStatus::LinuxNetworkStatus(QObject *parent)
    : LinuxNetworkStatus(Options{}, parent)
{
}

LinuxNetworkStatus::LinuxNetworkStatus(Options options, QObject *parent)
    : NetworkStatus(parent)
    , m_options(std::move(options))
{
    m_pollTimer.setInterval(m_options.pollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &LinuxNetworkStatus::poll);
}

void LinuxNetworkStatus::start()
{
    // A second call changes nothing; otherwise the backend's signals would be connected twice.
    if (m_backend || m_pollTimer.isActive())
        return;
    if (m_options.useNetworkManager && QNetworkInformation::loadBackendByName(u"networkmanager")) {
        QNetworkInformation *info = QNetworkInformation::instance();
        if (info && info->supports(QNetworkInformation::Feature::Reachability)) {
            m_backend = info;
            connect(info, &QNetworkInformation::reachabilityChanged, this, &LinuxNetworkStatus::reportBackendPath);
            connect(info, &QNetworkInformation::transportMediumChanged, this,
                    &LinuxNetworkStatus::reportBackendPath);
            // Queued, so that a listener connected right after start() still gets the first
            // report.
            QMetaObject::invokeMethod(this, &LinuxNetworkStatus::reportBackendPath, Qt::QueuedConnection);
            return;
        }
    }
    m_pollTimer.start();
    // The timer first fires after a whole interval (2000 ms by default), so the first reading is
    // queued separately.
    QMetaObject::invokeMethod(this, &LinuxNetworkStatus::poll, Qt::QueuedConnection);
}

NetworkPath LinuxNetworkStatus::currentPath() const
{
    return m_path.value_or(NetworkPath{});
}

void LinuxNetworkStatus::poll()
{
    report(readSystemFiles(m_options.procRoot, m_options.sysRoot), true);
}

void LinuxNetworkStatus::reportBackendPath()
{
    if (!m_backend)
        return;
    NetworkPath path;
    path.satisfied = isUsable(m_backend->reachability());
    path.wifiAvailable = m_backend->transportMedium() == QNetworkInformation::TransportMedium::WiFi
                         || hasWifiInterfaceUp(m_options.sysRoot);
    // Passed on even if equal to the last path, unlike the readings of poll().
    report(path, false);
}

void LinuxNetworkStatus::report(const NetworkPath &path, bool onlyWhenChanged)
{
    // m_path is empty before the first report and so equals no path, which lets the first reading
    // through.
    if (onlyWhenChanged && m_path == path)
        return;
    // Stored before the signal, so a slot that calls currentPath() sees the new path.
    m_path = path;
    Q_EMIT pathChanged(path);
}

bool LinuxNetworkStatus::isUsable(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Site
           || reachability == QNetworkInformation::Reachability::Online;
}

bool LinuxNetworkStatus::hasDefaultRoute(const QString &procRoot, const QString &sysRoot)
{
    return ipv4DefaultRoute(procRoot, sysRoot) || ipv6DefaultRoute(procRoot, sysRoot);
}

bool LinuxNetworkStatus::hasWifiInterfaceUp(const QString &sysRoot)
{
    const QDir netDir(sysRoot + QStringLiteral("/class/net"));
    // The entries are symbolic links to device directories; QDir::Dirs follows them.
    const QStringList names = netDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        const QString dir = netDir.filePath(name);
        const bool wireless = QFileInfo(dir + QStringLiteral("/wireless")).isDir()
                              || QFileInfo::exists(dir + QStringLiteral("/phy80211"));
        // Stricter than interfaceUp(): a missing operstate file or "unknown" does not count as up
        // here.
        if (wireless && readSmallFile(dir + QStringLiteral("/operstate")).trimmed() == "up")
            return true;
    }
    return false;
}

NetworkPath LinuxNetworkStatus::readSystemFiles(const QString &procRoot, const QString &sysRoot)
{
    // The two are independent: {true, false} is a wired connection, {false, true} Wi-Fi that is up
    // without a default route.
    return NetworkPath{hasDefaultRoute(procRoot, sysRoot), hasWifiInterfaceUp(sysRoot)};
}
