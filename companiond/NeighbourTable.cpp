#include "companiond/NeighbourTable.h"

#include <QFile>
#include <QStringList>

namespace {

constexpr uint kCompleteFlag = 0x2; // ATF_COM

} // namespace

QString NeighbourTable::hardwareAddress(const QString &interface, const QString &ip, const QString &table)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Files under /proc have no size: read to the end rather than asking atEnd(). After the column
    // titles: "IP address  HW type  Flags  HW address  Mask  Device".
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = QString::fromLatin1(lines.at(i)).split(u' ', Qt::SkipEmptyParts);
        if (f.size() < 6 || f.at(0) != ip || f.at(5).trimmed() != interface)
            continue;
        bool ok = false;
        const uint flags = f.at(2).toUInt(&ok, 16);
        if (!ok || !(flags & kCompleteFlag) || f.at(3) == QLatin1String("00:00:00:00:00:00"))
            continue;
        return f.at(3).toLower();
    }
    return {};
}
