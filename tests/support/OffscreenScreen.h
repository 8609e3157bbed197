#pragma once

// One screen of the offscreen platform, of a given size and scale, for tests
// of how windows fit a screen: call before the application is made.

#include <support/TestHome.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QString>
#include <QtGlobal>

namespace velmora::test {

inline void useOffscreenScreen(int width, int height, int scale)
{
    const QString config = QDir(TestHome::path()).filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(config));
    file.write(QStringLiteral(R"({"windowFrameMargins": true,
                  "screens": [{"name": "Small", "x": 0, "y": 0, "width": %1, "height": %2,
                               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
}

inline void useOffscreenScreenAtTwice(int width, int height)
{
    useOffscreenScreen(width, height, 2);
}

inline QString describeRect(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace velmora::test
