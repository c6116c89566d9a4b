#pragma once
// The readers a broker knows: every varno/NAME/status it retains, read once.
// The window's MQTT settings show them to pick one from.
//
// Threads: the caller's; it waits at most `waitMs` (a retained message comes
// right after the subscription is granted, so it waits far less when the
// broker answers).

#include <string>
#include <vector>

#include "bus/mqtt_client.h"
#include "bus/payload.h"

namespace varno::bus {

struct ReaderList {
    std::vector<ReaderStatus> readers;  // by name
    std::string error;                  // why none could be read ("" when the broker answered)
};

// `stop`, when given and set, cuts the wait short (nothing listed then).
ReaderList fetchReaders(const ClientSettings& settings, int waitMs = 2000, const link::ManualResetEvent* stop = nullptr);

}  // namespace varno::bus
