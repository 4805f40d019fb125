#include "cli/PortalCheck.h"

#include "portal/NetAction.h"
#include "portal/OvBasicAction.h"

namespace {

const char kInternetOk[] = "网络连接正常";

} // namespace

PortalCheck::PortalCheck(QObject *parent)
    : PortalCommand(QStringLiteral("portal check"), QStringLiteral("portal check"),
        QStringLiteral("whether the Internet is reached over Wi-Fi"),
        QStringLiteral("Usage: kelvara-cli portal check\n\n"
                       "Tells whether the Internet is reached over the Wi-Fi interface (nothing is sent).\n"),
        parent)
{ }

PortalCheck::~PortalCheck() = default;

void PortalCheck::execute()
{
    NetAction::canConnectInternet([this](bool reachable) {
        if (reachable)
            finish(CliExit::Success, QString::fromUtf8(kInternetOk), { { QStringLiteral("reachable"), true } });
        else
            finish(CliExit::NoNetwork, QString::fromUtf8(OvBasicAction::kNoNetworkTip),
                { { QStringLiteral("reachable"), false } });
    });
}
