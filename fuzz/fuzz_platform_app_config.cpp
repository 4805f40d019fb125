// The runtime settings file: any bytes either load, leaving every value valid, or are refused with
// a message and change nothing.
#include "fuzz/FuzzSupport.h"
#include "platform/core/AppConfig.h"

#include <QDir>

#include <cstdint>

namespace {

QString g_folder;
quint64 g_count = 0;

struct Snapshot {
    QByteArray key, iv, store, login;
    QString portalHost, companionHost;
    int portalPort = 0, updatePort = 0, companionPort = 0;
    AppConfig::DeviceProfile profile = AppConfig::DeviceProfile::Phone4Inch;
    qint64 maxAnswer = 0;

    static Snapshot of(const AppConfig &c)
    {
        return { c.companionKey(), c.companionIv(), c.storePassword(), c.loginKey(), c.portalHost(), c.companionHost(),
            c.portalPort(), c.updatePort(), c.companionPort(), c.deviceProfile(), c.maxAnswerBytes() };
    }
    bool operator==(const Snapshot &) const = default;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_folder = FuzzSupport::startInSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A new name per input: the settings reader keeps files it has read by name and time stamp.
    // Typed values ("@Variant(...)") are read but never decoded, so they are fuzzed like the rest.
    const QString path = g_folder + QStringLiteral("/settings-%1.ini").arg(++g_count);
    FuzzSupport::putFile(path, FuzzSupport::bytesOf(data, size), 0644);

    AppConfig &config = AppConfig::instance();
    config.reset();
    const Snapshot before = Snapshot::of(config);
    const bool loaded = config.loadFile(path);
    FUZZ_REQUIRE(loaded == config.isValid());
    const Snapshot after = Snapshot::of(config);
    if (!loaded) {
        FUZZ_REQUIRE(!config.errorString().isEmpty());
        FUZZ_REQUIRE(after == before);
    }
    // Whatever was taken is within its bounds.
    FUZZ_REQUIRE(
        after.key.size() == 24 && after.iv.size() == 8 && after.store.size() == 29 && after.login.size() == 15);
    for (int port : { after.portalPort, after.updatePort, config.companionPort() })
        FUZZ_REQUIRE(port >= 1 && port <= 65535);
    FUZZ_REQUIRE(config.portalBaseUrl().isValid() || config.portalBaseUrl().isEmpty());
    config.updateUrl();
    config.systemVersion();
    config.deviceName();
    config.wifiInterface();
    config.searchPartner();
    ::unlink(QFile::encodeName(path).constData());
    return 0;
}
