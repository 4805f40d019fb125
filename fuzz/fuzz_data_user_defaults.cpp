// The user-defaults file as the app reads it at start: account and password deciphered from it,
// the flags and the start time. Any bytes read to values or to nothing, never crash; typed values
// ("@Variant(...)", however deep) are passed over, not decoded. Then one write and a fresh read.
#include "fuzz/FuzzSupport.h"
#include "platform/core/UserDefaults.h"
#include "portal/UserInfo.h"

#include <cstdint>

namespace {

QString g_folder;
quint64 g_count = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_folder = FuzzSupport::startInSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A new name per input: the settings reader keeps files it has read by name and time stamp.
    const QString path = g_folder + QStringLiteral("/defaults-%1.plist.ini").arg(++g_count);
    FuzzSupport::putFile(path, FuzzSupport::bytesOf(data, size));
    {
        UserDefaults defaults(path);
        // What a start of the app over this file sees.
        UserInfo info(&defaults);
        const QString account = info.account();
        const QString password = info.password();
        // What deciphers enciphers back to the text stored.
        const QString storedAccount = defaults.stringValue(UserInfo::accountKey());
        if (!account.isEmpty())
            FUZZ_REQUIRE(UserInfo::decipherStored(storedAccount) == account);
        if (!password.isEmpty())
            FUZZ_REQUIRE(UserInfo::decipherStored(defaults.stringValue(UserInfo::passwordKey())) == password);
        info.isLogin();
        info.storePsw();
        // Any number is taken, NaN included: the screens clamp what they show.
        info.startTime();
        // A value of its own survives a rewrite of whatever the file held, typed values included.
        if (defaults.refusal().isEmpty()) {
            info.setAccount(QStringLiteral("13300001111"));
            UserDefaults reread(path);
            FUZZ_REQUIRE(UserInfo(&reread).account() == QStringLiteral("13300001111"));
        }
    }
    ::unlink(QFile::encodeName(path).constData());
    return 0;
}
