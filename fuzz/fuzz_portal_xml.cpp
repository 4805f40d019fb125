// libFuzzer target: a portal answer body through the XML-to-dictionary path of OvBasicAction.
// Checks that exactly one callback runs and that every entry holds trimmed, non-blank text.

#include "platform/core/AppConfig.h"
#include "portal/OvBasicAction.h"

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // The shared client watches the portal host: keep that on loopback.
    AppConfig::instance().set(QStringLiteral("portal/host"), QStringLiteral("127.0.0.1"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    int successes = 0;
    int errors = 0;
    auto action = OvBasicAction::create();
    action->setResultInfo([&](const OvResult &r) {
        if (r.error) {
            ++errors;
            if (r.error->code == 0 || r.error->domain.isEmpty())
                __builtin_trap();
            return;
        }
        ++successes;
        const QVariantMap result = r.answer.value_or(QVariantMap {});
        for (auto it = result.cbegin(); it != result.cend(); ++it) {
            const QString text = it.value().toString();
            if (text.isEmpty() || text != text.trimmed())
                __builtin_trap();
        }
    });
    action->parseAnswer(body);
    if (successes + errors != 1)
        __builtin_trap();
    return 0;
}
