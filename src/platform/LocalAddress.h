#pragma once

#include <QString>

namespace kestrel::platform {

// The machine's address as Windows gives it for its host name: the first IPv4 address of an
// adapter that is up and running, else the loopback address.
QString FirstLiveIPv4Address();

} // namespace kestrel::platform
