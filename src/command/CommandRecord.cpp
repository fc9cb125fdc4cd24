/*
 * Defines the panel's single shared record, starting as all zeros.
 */
#include "command/CommandRecord.h"

TCommandRecord CommandRecord{};
