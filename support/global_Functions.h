#pragma once

#include <QString>

namespace global_Functions {

// The device identifier kept in the keychain (service = bundle identifier, account
// "BRISKO_WIFIMANAGER"): canonical upper-case UUID text, the same on every call and every run.
QString uniqueVendor();

} // namespace global_Functions
