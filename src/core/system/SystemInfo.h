#pragma once

#include <QDateTime>
#include <QString>

// A snapshot of the machine, for the log header and the Login window.
struct MachineInfo
{
    QString osVersion;       // distribution and kernel: "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"
    int cpuCount = 0;        // processors in /proc/cpuinfo
    double memoryGB = 0;     // MemTotal / 2^30, not rounded
    QString modelIdentifier; // /sys/class/dmi/id/product_name (device-tree model on boards without DMI)
    QString cpu;             // "model name" of /proc/cpuinfo
    QDateTime bootTime;      // btime of /proc/stat
};

class SystemInfo
{
public:
    // Reads /proc and /sys below `root` ("/" in production; tests pass a
    // folder of their own). Never fails: what cannot be read stays empty.
    explicit SystemInfo(const QString &root = QStringLiteral("/"));

    MachineInfo info;

    // A text value of the kernel: the bytes of the file up to the first zero
    // byte, trimmed, decoded as UTF-8 (invalid sequences replaced). A missing
    // file gives the empty text.
    static QString kernelString(const QString &path);

private:
    QString m_root;
};
