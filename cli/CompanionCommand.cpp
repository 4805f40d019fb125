#include "cli/CompanionCommand.h"

#include "companion/CompanionSession.h"
#include "companion/global_Datas.h"
#include "link/ZemiroClient.h"

namespace {

// The system's own text.
const char kWifiAlert[] = "对不起，您的设备还没有连接到 Zemiro WIFI 请先回到系统WIFI设置将您的设备连接到 Zemiro WIFI";

} // namespace

const char CompanionCommand::kDisconnected[] = "已断开 Zemiro WIFI 连接";

CompanionCommand::~CompanionCommand() = default;

CompanionSession *CompanionCommand::startCompanion(bool prepareStore)
{
    if (!CompanionSession::wifiReachable()) {
        finish(CliExit::NoNetwork, QString::fromUtf8(kWifiAlert));
        return nullptr;
    }
    if (prepareStore) {
        // The statistics file as the app's first start makes it, so that the total can be written.
        global_Datas &store = global_Datas::sharedData();
        store.createLocalDB();
        if (!store.isRecordExisted())
            store.insertInitDatas();
    }
    m_companion = new CompanionSession(this);
    // Without a default route there is no gateway to send to: no network, not a time-out.
    m_companion->initZmClientParams();
    if (m_companion->zmClient()->host().isEmpty()) {
        finish(CliExit::NoNetwork, QString::fromUtf8(kWifiAlert));
        return nullptr;
    }
    return m_companion;
}
