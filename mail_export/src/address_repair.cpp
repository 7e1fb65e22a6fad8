/*
 * Rebuilds address header values so that each entry carries an address, a placeholder if need be.
 * RepairAddressList splits the value with SplitAddressList, takes a display name and an address
 * out of each item, tests the address with IsValidAddrSpec and joins the items again with a comma
 * and a space. Names go through NormalizeDisplayName, which leaves plain ones alone and encodes
 * the rest. Nothing is kept between calls.
 */
#include "mail_export/address_repair.h"

#include <cstring>

#include "mail_export/charset_decoding.h"

namespace tallowgate {
namespace {

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Commas and semicolons split only outside quotes and angle brackets, so "Doe, Jane" <a>; b gives
// two items. Blank items are dropped.
std::vector<std::string> SplitAddressList(const std::string& value) {
    std::vector<std::string> items;
    std::string current;
    bool quoted = false;
    int depth = 0;
    auto flush = [&] {
        std::string item = TrimWhitespace(current);
        if (!item.empty()) items.push_back(std::move(item));
        current.clear();
    };
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '<') {
                ++depth;
            } else if (c == '>') {
                // A stray > must not take the depth below zero, or later separators would no
                // longer split.
                if (depth > 0) --depth;
            } else if ((c == ',' || c == ';') && depth == 0) {
                flush();
                continue;
            }
        }
        current.push_back(c);
    }
    flush();
    return items;
}

bool IsValidAddrSpec(const std::string& address) {
    if (address.empty() || address.size() > 320) return false;
    int ats = 0;
    for (char c : address) {
        if (c == '@') {
            ++ats;
            continue;
        }
        if (!IsAlnum(c) && std::strchr("!#$%&'*+-./=?^_`{|}~", c) == nullptr) return false;
    }
    return ats == 1 && address.front() != '@' && address.back() != '@';
}

std::string NormalizeDisplayName(const std::string& name) {
    std::string v = TrimWhitespace(name);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = TrimWhitespace(v.substr(1, v.size() - 2));
    if (v.empty()) return v;
    // An encoded word passes through as it is; encoding it again would show its raw text to the
    // reader.
    if (v.size() > 6 && v.rfind("=?", 0) == 0 && v.compare(v.size() - 2, 2, "?=") == 0) return v;
    bool plain = true;
    for (char c : v)
        if (!IsAlnum(c) && std::strchr("!#$%&*+-./_ ", c) == nullptr) {
            plain = false;
            break;
        }
    if (plain) return v;
    return EncodeWordUtf8B(EnsureUtf8(v));
}

// Sets found to true on a valid address and never to false, so the caller must initialise it.
std::string RepairAddressList(const std::string& value, bool& found) {
    std::string result;
    for (const std::string& item : SplitAddressList(value)) {
        std::string display, address;
        const std::size_t lt = item.find('<');
        const std::size_t gt = item.rfind('>');
        if (lt != std::string::npos && gt != std::string::npos && lt < gt) {
            display = item.substr(0, lt);
            address = TrimWhitespace(item.substr(lt + 1, gt - lt - 1));
        } else if (item.find('@') != std::string::npos && item.find(' ') == std::string::npos) {
            address = item;
        } else {
            display = item;
        }
        if (StartsWithNoCase(address, "smtp:")) address = TrimWhitespace(address.substr(5));
        if (IsValidAddrSpec(address)) {
            found = true;
        } else {
            // A rejected address moves into the display name so that its text is not lost: for Bob
            // <bob> both words end up in the name, before the placeholder address.
            if (!address.empty())
                display = display.empty() ? TrimWhitespace(address) : TrimWhitespace(display + " " + address);
            address = UnknownSenderAddress;
        }
        const std::string shown = NormalizeDisplayName(display);
        if (!result.empty()) result += ", ";
        if (!shown.empty()) result += shown + " <" + address + ">";
        else result += "<" + address + ">";
    }
    return result;
}

}  // namespace tallowgate
