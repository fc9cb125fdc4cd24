#pragma once

#include <vector>

#include "platform/SettingsCheck.h"

// Every group of kelvarin.conf and the keys the panel reads in it: what is not here is
// reported at the start as a setting the panel does not know.
const std::vector<KnownGroup>& knownSettings();
