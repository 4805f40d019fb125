#include "cli/Stats.h"

#include "companion/TrafficCounter.h"
#include "companion/global_Datas.h"

#include <QFileInfo>

namespace {

const char kStatsStarts[] = "启动次数：%1";
const char kStatsTips[] = "提示次数：%1";
const char kStatsTotal[] = "共节省：%1";
const char kStatsUnreadable[] = "统计文件无法读取";

} // namespace

Stats::Stats(QObject *parent)
    : Command(QStringLiteral("stats"), QStringLiteral("stats"), QStringLiteral("start count, tip count, total saved"),
        QStringLiteral("Usage: kelvara-cli stats\n\nShows the start count, the tip count and the total saved.\n"),
        parent)
{ }

Stats::~Stats() = default;

void Stats::execute()
{
    global_Datas &store = global_Datas::sharedData();
    qint32 starts = 0;
    qint32 tips = 0;
    quint64 total = 0;
    // A missing file is a store that has counted nothing yet; nothing is created here.
    if (QFileInfo::exists(global_Datas::databasePath())) {
        bool a = false;
        bool b = false;
        bool c = false;
        starts = store.readAppOpenCount(&a);
        tips = store.readTipsCount(&b);
        total = store.readTotalOcts(&c);
        if (!a || !b || !c) {
            finish(CliExit::Failed, QString::fromUtf8(kStatsUnreadable));
            return;
        }
    }
    const QString totalText = TrafficCounter::FormatOctsStr(total);
    const QString totalLine = QString::fromUtf8(kStatsTotal).arg(totalText);
    const QString text = QString::fromUtf8(kStatsStarts).arg(starts) + QLatin1Char('\n')
        + QString::fromUtf8(kStatsTips).arg(tips) + QLatin1Char('\n') + totalLine;
    finish(CliExit::Success, totalLine, text,
        { { QStringLiteral("appOpenCount"), starts }, { QStringLiteral("tipsCount"), tips },
            { QStringLiteral("totalOcts"), double(total) }, { QStringLiteral("total"), totalText } });
}
