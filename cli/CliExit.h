#pragma once

// kelvara-cli's exit statuses, one per kind of outcome (the table of the manual page).
namespace CliExit {

enum Code : int {
    Success = 0,
    Failed = 1, // an answer that could not be used, a statistics file that could not be read
    Usage = 2, // unknown command or option, missing or unacceptable input
    Refused = 3, // the peer said no: RES of the companion, result code of the portal
    TimedOut = 4, // no answer in time: the companion's time-out code, the portal's request time-out
    NoNetwork = 5, // no Wi-Fi, no address, no route, the peer not listening
    InvalidSettings = 6, // the settings file named by --settings or KELVARA_SETTINGS
};

// "ok", "refused", ... as the JSON "result" field says it.
const char *name(Code code);

} // namespace CliExit
