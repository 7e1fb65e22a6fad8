#pragma once
// The check that a message the EML writer wrote reads back whole.

#include <string>

#include "mail_engine/records.h"

namespace mail_test {

/// Builds the EML of `message`, reads it back through the EML reader and
/// expects equal subject, sender, recipients, date, bodies and attachments.
void CheckEmlRoundTrip(const tallowgate::PstMessage& message, const std::string& what);

}  // namespace mail_test
