/*
 * Drops the first two bytes of a subject that starts with byte 0x01.
 */
#include "mail_engine/records.h"

namespace tallowgate {

std::string StripSubjectPrefix(const std::string& subject) {
    if (subject.size() >= 2 && static_cast<unsigned char>(subject[0]) == 0x01) {
        return subject.substr(2);
    }
    return subject;
}

}  // namespace tallowgate
