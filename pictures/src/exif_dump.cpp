// The EXIF text dump: libexif parses the block (IFD0, the EXIF sub-IFD,
// IFD1 and the maker note); the tag table says how each value is shown.

#include <libexif/exif-data.h>
#include <libexif/exif-log.h>
#include <libexif/exif-mnote-data.h>
#include <libexif/exif-utils.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "exif_tag_table.h"
#include "pictures/exif_metadata.h"

namespace {

using pictures::detail::ExifTagInfo;
using pictures::detail::ExifValueText;

// Atomic so that the switch can be flipped while another thread is dumping; it is read for each
// unlisted tag.
std::atomic<bool> g_dumpUnknownTags{false};

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buf[512];
    std::va_list args;
    va_start(args, format);
    // Results are cut to 511 characters, so text of unknown length is appended to the result
    // rather than passed through here.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// Rounds to a power-of-ten step chosen from the magnitude, with the sign kept. `n` sets the digits
// only roughly: for n = 2, 256 gives the exponent int(2.41 + 0.8 - 2) = 1, a step of 10 and the
// result 260, while 120 gives exponent 0 and stays 120. Zero and non-finite values return early
// because their logarithm is of no use.
double RoundSignificant(double x, int n) {
    const double m = std::fabs(x);
    if (m == 0 || !std::isfinite(m)) return x;
    const double s = std::pow(10.0, static_cast<int>(std::log10(m) + 0.8 - n));
    return std::copysign(std::floor(m / s + 0.5) * s, x);
}

// Collects the output in one of two forms: rows in `list` when the caller gave one, otherwise
// lines in `text`. `order` is the byte order that the raw entry values are decoded with.
struct Dump {
    ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;
    std::vector<ExifDumpRow>* list = nullptr;
    std::string text;

    void Row(int image, const std::string& label, std::string value) {
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
        // A value that is empty after trimming yields no row at all. The formatters rely on the
        // trimming too, as they leave trailing blanks after values and missing units.
        if (value.empty()) return;
        if (list) {
            list->push_back({image, label, value});
        } else {
            // Labels are padded or cut to exactly 24 characters so the values line up.
            text += Format("  %-24.24s", label.c_str()) + value + "\n";
        }
    }
};

// One value of an entry as a number, by its type (rationals rounded).
bool NumberAt(const ExifEntry* e, ExifByteOrder o, unsigned i, std::int64_t& v) {
    const unsigned size = exif_format_get_size(e->format);
    // The component count is not trusted to match the data: an index past the entry's bytes, or a
    // format of unknown size, returns false and leaves `v` alone.
    if (size == 0 || std::uint64_t{i + 1} * size > e->size) return false;
    const unsigned char* p = e->data + std::size_t{i} * size;
    switch (e->format) {
        case EXIF_FORMAT_BYTE: case EXIF_FORMAT_UNDEFINED: v = p[0]; return true;
        case EXIF_FORMAT_SBYTE: v = static_cast<signed char>(p[0]); return true;
        case EXIF_FORMAT_SHORT: v = exif_get_short(p, o); return true;
        case EXIF_FORMAT_SSHORT: v = exif_get_sshort(p, o); return true;
        case EXIF_FORMAT_LONG: v = exif_get_long(p, o); return true;
        case EXIF_FORMAT_SLONG: v = exif_get_slong(p, o); return true;
        case EXIF_FORMAT_RATIONAL: {
            const ExifRational r = exif_get_rational(p, o);
            // Adding 0.5 before the cut rounds to the nearest whole number, so 7/2 gives 4. A zero
            // denominator counts as 0.
            v = r.denominator ? static_cast<std::int64_t>(static_cast<double>(r.numerator) / r.denominator + 0.5) : 0;
            return true;
        }
        case EXIF_FORMAT_SRATIONAL: {
            const ExifSRational r = exif_get_srational(p, o);
            v = r.denominator ? static_cast<std::int64_t>(static_cast<double>(r.numerator) / r.denominator + 0.5) : 0;
            return true;
        }
        default: return false;
    }
}

double RationalAt(const ExifEntry* e, ExifByteOrder o, unsigned i, std::int64_t* denominator = nullptr) {
    // Each rational takes 8 bytes. Past the end of the data the result is 0 and `denominator` is
    // not written, so callers have to initialize it.
    if (std::uint64_t{i + 1} * 8 > e->size) return 0;
    const unsigned char* p = e->data + std::size_t{i} * 8;
    double num, den;
    if (e->format == EXIF_FORMAT_SRATIONAL) {
        const ExifSRational r = exif_get_srational(p, o);
        num = r.numerator;
        den = r.denominator;
    } else {
        const ExifRational r = exif_get_rational(p, o);
        num = r.numerator;
        den = r.denominator;
    }
    if (denominator) *denominator = static_cast<std::int64_t>(den);
    // DBL_MAX stands for a division by zero, which keeps the result finite for the arithmetic in
    // the formatters.
    return den != 0 ? num / den : DBL_MAX;
}

// Tries three ways in order: the tag's list of named values, plain output by stored type, then the
// special formatters. A null `info`, for a tag not in the table, means plain output without a
// unit.
std::string ValueText(const ExifEntry* e, ExifByteOrder o, const ExifTagInfo* info) {
    const char* unit = info ? pictures::detail::kExifUnits[info->unit] : "";
    const int formatter = info ? info->formatter : 0;
    const unsigned count = static_cast<unsigned>(e->components);
    std::string v;
    if (info && info->values) {
        for (unsigned i = 0; i < count; ++i) {
            std::int64_t n = 0;
            // Text entries, and values past the end of the data, never count as numbers, so they
            // run on to the list's end marker.
            const bool number = e->format != EXIF_FORMAT_ASCII && NumberAt(e, o, i, n);
            const ExifValueText* t = info->values;
            while (t->value != pictures::detail::kValueListEnd && !(number && t->value == n)) ++t;
            // The end marker may carry a text of its own, the fallback for values not listed;
            // without one the bare number is shown.
            if (t->value != pictures::detail::kValueListEnd || t->text) {
                v += t->text;
                v += ' ';
            } else {
                v += Format(" %lld ", static_cast<long long>(n));
            }
        }
        return v;
    }
    const ExifFormat f = e->format;
    if (formatter == pictures::detail::kPlain) {
        switch (f) {
            case EXIF_FORMAT_BYTE: case EXIF_FORMAT_SHORT: case EXIF_FORMAT_SBYTE: case EXIF_FORMAT_SSHORT:
                for (unsigned i = 0; i < count; ++i) {
                    std::int64_t n = 0;
                    if (NumberAt(e, o, i, n)) v += Format("%lld ", static_cast<long long>(n));
                }
                return v + unit;
            case EXIF_FORMAT_ASCII: case EXIF_FORMAT_UNDEFINED:
                // Only printable ASCII is kept, which drops terminators and binary bytes without
                // replacing them.
                for (unsigned i = 0; i < e->size; ++i)
                    if (e->data[i] >= 0x20 && e->data[i] < 0x7F) v.push_back(static_cast<char>(e->data[i]));
                return v + " " + unit;
            case EXIF_FORMAT_LONG: case EXIF_FORMAT_SLONG: {
                std::int64_t n = 0;
                // Only the first value is shown for the long and rational types; if it cannot be
                // read, `n` stays 0.
                NumberAt(e, o, 0, n);
                return Format("%lld %s", static_cast<long long>(n), unit);
            }
            case EXIF_FORMAT_RATIONAL: case EXIF_FORMAT_SRATIONAL:
                return Format("%g %s", RationalAt(e, o, 0), unit);
            default: return Format("format error %04X", static_cast<unsigned>(f));
        }
    }
    if (formatter == pictures::detail::kAperture && f == EXIF_FORMAT_RATIONAL) {
        // The tag holds an APEX value, and the f-number is 2 to the power of half of it: 5 gives
        // 5.657, rounded to one decimal and shown as F5.7.
        const double fnum = std::floor(std::pow(2.0, RationalAt(e, o, 0) / 2) * 10 + 0.5) / 10;
        return Format("F%.2g", fnum);
    }
    if (formatter == pictures::detail::kExposure && f == EXIF_FORMAT_RATIONAL) {
        std::int64_t den = 0;
        RationalAt(e, o, 0, &den);
        return Format("1/%lld ", static_cast<long long>(den)) + unit;
    }
    if (formatter == pictures::detail::kShutter && f == EXIF_FORMAT_SRATIONAL) {
        // Shutter speed is APEX as well, with time = 2 to the minus value: 8 gives 1/256 s, whose
        // inverse rounds to 260 and prints as 1/260, while -1 gives 2 s and prints as 2.
        const double t = std::pow(2.0, -RationalAt(e, o, 0));
        // A huge exponent can make the time underflow to 0, and the test keeps that from becoming
        // a division by zero.
        const double inverse = t > 0 ? RoundSignificant(1 / t, 2) : 0;
        if (t > 0 && t <= 0.5 && inverse == std::floor(inverse))
            return Format("1/%d ", static_cast<int>(inverse)) + unit;
        return Format("%.4g", t) + unit;
    }
    if (formatter == pictures::detail::kFocal && f == EXIF_FORMAT_RATIONAL)
        return Format("%g ", RoundSignificant(RationalAt(e, o, 0), 4)) + unit;
    // Reached when the stored type is not the one the formatter works with: an aperture stored as
    // a signed rational, type 10, prints 000A.
    return Format("format error %04X", static_cast<unsigned>(f));
}

void DumpMakerNote(ExifData* data, Dump& dump) {
    ExifMnoteData* note = exif_data_get_mnote_data(data);
    if (!note) return;
    const unsigned n = exif_mnote_data_count(note);
    char value[256];
    for (unsigned i = 0; i < n; ++i) {
        const char* title = exif_mnote_data_get_title(note, i);
        const char* text = exif_mnote_data_get_value(note, i, value, sizeof value);
        // Maker note rows get image number 6, beside 3 for IFD0, 4 for the EXIF sub-IFD and 5 for
        // IFD1. Entries that libexif cannot name or print are left out.
        if (title && text) dump.Row(6, title, text);
    }
}

// Turns the entries of one directory into rows, in stored order. The maker note is one entry among
// them, and its decoded rows appear at that place.
void DumpIfd(ExifData* data, ExifContent* ifd, int image, Dump& dump) {
    if (!ifd) return;
    for (unsigned i = 0; i < ifd->count; ++i) {
        const ExifEntry* e = ifd->entries[i];
        if (!e || e->tag == 0) continue;
        const ExifTagInfo* info = pictures::detail::FindExifTag(static_cast<std::uint16_t>(e->tag));
        std::string label;
        if (info) {
            if (!info->label) continue;  // offsets of other parts of the block
            label = info->label;
        } else if (g_dumpUnknownTags) {
            label = Format(" **unknow %04x ", static_cast<unsigned>(e->tag));
        } else {
            continue;
        }
        if (info && info->formatter == pictures::detail::kMakerNote) {
            DumpMakerNote(data, dump);
            continue;
        }
        dump.Row(image, label, ValueText(e, dump.order, info));
    }
    // The blank line that closes each section belongs to the text form only.
    if (!dump.list) dump.text += "\n";
}

// libexif reports damage through its log: a tag or a value past the end of
// the block, a bogus offset.
void NoteDamage(ExifLog*, ExifLogCode code, const char*, const char* format, va_list, void* flag) {
    // The search runs on the message template before its arguments are filled in, which is enough
    // to recognize the fixed words. The flag is only ever raised, so one report marks the whole
    // dump.
    if (code == EXIF_LOG_CODE_CORRUPT_DATA ||
        (format && (std::strstr(format, "past end") || std::strstr(format, "Bogus"))))
        *static_cast<bool*>(flag) = true;
}

// libexif objects are reference counted, so the deleters drop a reference instead of freeing the
// memory directly.
struct ExifDataFree {
    void operator()(ExifData* d) const noexcept { exif_data_unref(d); }
};
struct ExifLogFree {
    void operator()(ExifLog* l) const noexcept { exif_log_unref(l); }
};

}  // namespace

void SetDumpUnknownExifTags(bool on) { g_dumpUnknownTags = on; }

// Returns the text form, or fills `list` when given. In the list form the returned string is empty
// except for the damage note, which goes to the text either way. A file without a usable EXIF
// segment gives an empty string and no rows.
std::string DumpExif(std::FILE* file, std::vector<ExifDumpRow>* list) {
    std::vector<std::uint8_t> app1;
    if (!ReadJpegSegment(file, 0xE1, &app1)) return {};
    // Working copies for the header check, which advances them past the header. libexif looks for
    // that header itself and is therefore given the full segment later.
    const std::uint8_t* tiff = app1.data();
    std::size_t tiffLength = app1.size();
    if (!CheckExifHeader(tiff, tiffLength)) return {};

    std::unique_ptr<ExifData, ExifDataFree> data(exif_data_new());
    std::unique_ptr<ExifLog, ExifLogFree> log(exif_log_new());
    if (!data || !log) return {};
    bool damaged = false;
    // The log has to be attached before the block is loaded, as the damage is reported during
    // loading.
    exif_log_set_func(log.get(), NoteDamage, &damaged);
    exif_data_log(data.get(), log.get());
    // Show the block as it is: every option that drops, adds or changes
    // tags is cleared, and the maker note is left as it was.
    for (unsigned bit = 1; bit <= 0x80; bit <<= 1) exif_data_unset_option(data.get(), static_cast<ExifDataOption>(bit));
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), app1.data(), static_cast<unsigned>(app1.size()));

    Dump dump;
    dump.order = exif_data_get_byte_order(data.get());
    dump.list = list;
    DumpIfd(data.get(), data->ifd[EXIF_IFD_0], 3, dump);
    if (data->ifd[EXIF_IFD_EXIF] && data->ifd[EXIF_IFD_EXIF]->count > 0)
        DumpIfd(data.get(), data->ifd[EXIF_IFD_EXIF], 4, dump);
    // A thumbnail may be present without any IFD1 entries, so its data alone is enough to open
    // this section.
    if ((data->ifd[EXIF_IFD_1] && data->ifd[EXIF_IFD_1]->count > 0) || data->size > 0) {
        if (list) {
            list->push_back({5, " ", "=== Thombnail ==="});
        } else {
            dump.text += "=== Thombnail ===\n";
        }
        DumpIfd(data.get(), data->ifd[EXIF_IFD_1], 5, dump);
        const std::string size = FormatJpegImageInfoFromBuffer(data->data, data->size);
        if (!size.empty()) {
            if (list) list->push_back({5, "Thombnail size", size});
            else dump.text += "Thombnail size   " + size + "\n";
        }
    }
    if (damaged) dump.text += "***wrong data***\n";
    return dump.text;
}
