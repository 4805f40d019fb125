// kelvara-cli's arguments and its settings options, as main() hands them over: any words, and a
// settings file behind --settings, end in one of the exit statuses or in a command that would run;
// with --json whatever was said is JSON; a settings file is either taken whole, valid, or refused.
// Commands themselves are not run (they would talk to peers); their own targets cover them.
#include "cli/CliExit.h"
#include "cli/KelvaraCli.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/AppConfig.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

QString g_folder;
QString g_output;
quint64 g_count = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_folder = FuzzSupport::startInSandbox(argc, argv);
    // What the tool prints goes to a file that each input reads back.
    g_output = g_folder + QStringLiteral("/stdout");
    FUZZ_REQUIRE(std::freopen(QFile::encodeName(g_output).constData(), "w+", stdout) != nullptr);
    AppConfig::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The words, each ended by 0x00, up to an empty word; what follows is the settings file, named
    // by any word "@".
    const QByteArray all = FuzzSupport::bytesOf(data, size);
    const qsizetype split = all.indexOf(QByteArray("\0\0", 2));
    const QString settings = g_folder + QStringLiteral("/settings-%1.ini").arg(++g_count);
    FuzzSupport::putFile(settings, split < 0 ? QByteArray() : all.mid(split + 2));
    QStringList arguments;
    for (const QByteArray &word : (split < 0 ? all : all.left(split)).split('\0'))
        arguments << (word == "@" ? settings : QString::fromUtf8(word));
    if (arguments.size() > 64)
        arguments.resize(64);

    qunsetenv(AppConfig::kSettingsEnv);
    AppConfig::instance().reset();
    std::fflush(stdout);
    FUZZ_REQUIRE(::ftruncate(::fileno(stdout), 0) == 0);
    std::rewind(stdout);
    std::optional<int> done;
    bool json = false;
    {
        KelvaraCli cli;
        done = cli.start(arguments);
        json = arguments.contains(QStringLiteral("--json"));
        // A command left scheduled is dropped with the tool: its timer goes with its context.
    }
    std::fflush(stdout);
    if (done)
        FUZZ_REQUIRE(*done >= CliExit::Success && *done <= CliExit::InvalidSettings);

    // The settings named, read as a fresh start of the tool reads them.
    const QString named = qEnvironmentVariable(AppConfig::kSettingsEnv);
    if (!named.isEmpty()) {
        AppConfig &config = AppConfig::instance();
        config.reset();
        const bool loaded = config.loadFile(named);
        FUZZ_REQUIRE(loaded == config.isValid());
        FUZZ_REQUIRE(loaded || !config.errorString().isEmpty());
        FUZZ_REQUIRE(config.companionKey().size() == 24 && config.storePassword().size() == 29);
        for (int port : { config.portalPort(), config.updatePort(), config.companionPort() })
            FUZZ_REQUIRE(port >= 1 && port <= 65535);
    }

    if (json && done && *done != CliExit::Success) {
        QFile out(g_output);
        FUZZ_REQUIRE(out.open(QIODevice::ReadOnly));
        for (const QByteArray &line : out.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            FUZZ_REQUIRE(QJsonDocument::fromJson(line, &error).isObject());
        }
    }
    ::unlink(QFile::encodeName(settings).constData());
    return 0;
}
