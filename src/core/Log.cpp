#include "Log.h"

#include <QDebug>

// Provisional sink until the journal and file log are in place.
void logMessage(const QString &message, LogLevel level, const char *file, const char *function, int line)
{
    qDebug().noquote() << int(level) << file << function << line << message;
}
