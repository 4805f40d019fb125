#include "cli/PortalStatus.h"

#include "portal/NetAction.h"
#include "portal/OvUtile.h"
#include "portal/UserInfo.h"

#include <QDateTime>

#include <algorithm>

namespace {

const char kOnline[] = "已联网 %1";
const char kNotOnline[] = "未联网";
const char kAccountLabel[] = "账号：%1";
const char kIpLabel[] = "IP：%1";

} // namespace

PortalStatus::PortalStatus(QObject *parent)
    : PortalCommand(QStringLiteral("portal status"), QStringLiteral("portal status"),
        QStringLiteral("the portal session: online time, account, address"),
        QStringLiteral("Usage: kelvara-cli portal status\n\n"
                       "Asks the portal about the session: online time, account and the address it sees.\n"),
        parent)
{ }

PortalStatus::~PortalStatus() = default;

void PortalStatus::execute()
{
    restoreSessionValues();
    PortalSession::status([this](const OvResult &o) {
        if (o.kind != OvResult::Kind::Accepted) {
            finishFailure(o);
            return;
        }
        UserInfo &user = UserInfo::shareUserInfo();
        const QString account = user.account();
        const QString ip = user.userIp().value_or(QString());
        const std::optional<double> start = user.startTime();
        QJsonObject fields { { QStringLiteral("account"), account }, { QStringLiteral("ip"), ip } };
        const QString code = o.answer ? o.answer->value(QStringLiteral("ResponseCode")).toString() : QString();
        if (!code.isEmpty())
            fields.insert(QStringLiteral("code"), NetAction::handleError(code).code);
        QString online;
        if (start) {
            const double seconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - *start;
            const QString shown = OvUtile::getShowTime(seconds);
            online = QString::fromUtf8(kOnline).arg(shown);
            fields.insert(QStringLiteral("online"), true);
            fields.insert(QStringLiteral("onlineTime"), shown);
            fields.insert(QStringLiteral("onlineSeconds"), qint64(std::max(0.0, seconds)));
        } else {
            online = QString::fromUtf8(kNotOnline);
            fields.insert(QStringLiteral("online"), false);
        }
        const QString text = online + QLatin1Char('\n') + QString::fromUtf8(kAccountLabel).arg(account)
            + QLatin1Char('\n') + QString::fromUtf8(kIpLabel).arg(ip);
        finish(CliExit::Success, online, text, fields);
    });
}
