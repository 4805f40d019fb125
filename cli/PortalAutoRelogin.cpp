#include "cli/PortalAutoRelogin.h"

#include "portal/UserInfo.h"

namespace {

const char kAutoReloginOn[] = "自动重新登录已开启";
const char kAutoReloginOff[] = "自动重新登录已关闭";

} // namespace

PortalAutoRelogin::PortalAutoRelogin(QObject *parent)
    : Command(QStringLiteral("portal auto-relogin"), QStringLiteral("portal auto-relogin [on|off]"),
        QStringLiteral("log in again by itself after a lost connection"),
        QStringLiteral("Usage: kelvara-cli portal auto-relogin [on|off]\n\n"
                       "Shows or sets whether the app logs in again by itself when the portal connection is\n"
                       "lost (with the remembered account and password; off unless turned on).\n"),
        parent)
{
    setMaxPositional(1);
}

PortalAutoRelogin::~PortalAutoRelogin() = default;

void PortalAutoRelogin::execute()
{
    UserInfo &user = UserInfo::shareUserInfo();
    const QStringList positional = parser().positionalArguments();
    if (!positional.isEmpty()) {
        const QString &v = positional.first();
        if (v != QLatin1String("on") && v != QLatin1String("off")) {
            finishUsage(QStringLiteral("portal auto-relogin: say on or off, not \"%1\"").arg(v));
            return;
        }
        user.setAutoRelogin(v == QLatin1String("on"));
    }
    const bool on = user.autoRelogin();
    finish(CliExit::Success, QString::fromUtf8(on ? kAutoReloginOn : kAutoReloginOff),
        { { QStringLiteral("autoRelogin"), on } });
}
