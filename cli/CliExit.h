#pragma once

// kelvara-cli's exit statuses, one per kind of outcome (the table of the manual page).
namespace CliExit {

enum Code : int {
    Success = 0,
    Failed = 1, // an answer that could not be used (a RES the companion never defined), a statistics
                // file that could not be read, a QR picture that could not be decoded
    Usage = 2, // unknown command or option, missing or unacceptable input
    Refused = 3, // the peer said no: RES of the companion, result code of the portal
    TimedOut = 4, // no answer in time: the companion's time-out code (also a companion that is not
                  // listening: UDP cannot tell), the portal's request time-out
    NoNetwork = 5, // no Wi-Fi, no address, no default route, the portal not listening
    InvalidSettings = 6, // the settings file named by --settings or KELVARA_SETTINGS
    WriteFailed = 7, // the statistics file refused the total: the saving was not stored
    Interrupted = 130, // Ctrl-C or SIGTERM before a connection was made
};

// "ok", "refused", ... as the JSON "result" field says it.
const char *name(Code code);

} // namespace CliExit
