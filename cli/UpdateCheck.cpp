#include "cli/UpdateCheck.h"

#include "portal/NetAction.h"

namespace {

const char kUpToDate[] = "已是最新版本";
const char kUpdateOffered[] = "更新提示：%1";
const char kUpdateAddress[] = "下载地址：%1";

} // namespace

UpdateCheck::UpdateCheck(QObject *parent)
    : PortalCommand(QStringLiteral("update"), QStringLiteral("update"),
        QStringLiteral("ask whether a newer version exists"),
        QStringLiteral("Usage: kelvara-cli update\n\nAsks the update service whether a newer version exists.\n"),
        parent)
{ }

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::execute()
{
    NetAction::updateRequest({}, [this](const OvResult &result) {
        const std::optional<QVariantMap> &answer = result.answer;
        if (!answer) {
            finishFailure(result);
            return;
        }
        const QString flag = answer->value(QStringLiteral("NeedUpdate")).toString();
        const bool offered = flag == QLatin1String("1") || flag == QLatin1String("2");
        QJsonObject fields { { QStringLiteral("needUpdate"), offered } };
        if (!offered) {
            finish(CliExit::Success, QString::fromUtf8(kUpToDate), fields);
            return;
        }
        const QString content = answer->value(QStringLiteral("UpdateContent")).toString();
        const QString url = answer->value(QStringLiteral("UpdateURL")).toString();
        fields.insert(QStringLiteral("content"), content);
        fields.insert(QStringLiteral("url"), url);
        const QString offer = QString::fromUtf8(kUpdateOffered).arg(content);
        const QString text
            = url.isEmpty() ? offer : offer + QLatin1Char('\n') + QString::fromUtf8(kUpdateAddress).arg(url);
        finish(CliExit::Success, offer, text, fields);
    });
}
