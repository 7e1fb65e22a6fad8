#pragma once
// Marking of messages read from a damaged archive: a "[partial] " subject
// prefix and a banner listing what is missing, appended to the bodies.

#include "mail_engine/records.h"

#include <cstdint>
#include <string>

namespace tallowgate {

/// Damage bits that make a message partial (0x80 alone does not).
inline constexpr std::uint32_t kPartialMarkMask = 0x1F38;

/// Prefixes the subject and appends the banners when the damage flags hold
/// a bit of kPartialMarkMask. Marking an already marked message changes
/// nothing: one prefix, one banner per body.
void MarkPartialMessage(PstMessage& message);
/// The banner for the HTML body (html true) or the plain body; empty when
/// no listed damage bit is set.
std::string BuildPartialBanner(std::uint32_t flags, bool html);
/// The texts of the set damage bits in listing order, one per line.
std::string DescribeDamage(std::uint32_t flags);

}  // namespace tallowgate
