#include "vocabulary/gisbaseUnit.h"

#include <cstddef>

#include "common/module_state.h"

namespace pointwright::vocabulary {

namespace {

// The marks after degrees, minutes and seconds. An asterisk takes the place
// of the degree sign, which is not one byte in every ANSI code page (code
// page 936 spends two on it).
constexpr std::string_view kDmsMarks = "*'\"";

constexpr std::string_view kDmsDisplayTemplate = "%%1C%%d%s%%0.2d%s%%5.2f%s";
constexpr std::string_view kLongitudeMaskTemplate = "!>L999%s99%s99.99%s;1;0";
constexpr std::string_view kLatitudeMaskTemplate = "!>L99%s99%s99.99%s;1;0";

// Deliberately not a formatting routine: those consult the locale, and the
// format and masks have to come out byte for byte the same under every one.
// Each "%s" takes the next mark and "%%" becomes "%"; anything else is
// copied as it stands.
std::string Expand(std::string_view pattern, std::string_view marks) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t nextMark = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char following = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c == '%' && following == '%') {
            out += '%';
            ++i;
        } else if (c == '%' && following == 's' && nextMark < marks.size()) {
            out += marks[nextMark++];
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

struct BuiltTexts {
    std::string dmsDisplayFormat;
    std::string longitudeEditMask;
    std::string latitudeEditMask;
};

// Held through a plain pointer so that loading the library runs no
// constructor and unloading no destructor: the texts exist exactly between
// InitializeGisbaseUnit and FinalizeGisbaseUnit.
constinit BuiltTexts *gBuilt = nullptr;

// What the accessors hand out while nothing is built.
POINTWRIGHT_MODULE_STATE const std::string kNotBuilt;

}  // namespace

void InitializeGisbaseUnit() {
    if (gBuilt == nullptr) {
        gBuilt = new BuiltTexts;
    }
    gBuilt->dmsDisplayFormat = Expand(kDmsDisplayTemplate, kDmsMarks);
    gBuilt->longitudeEditMask = Expand(kLongitudeMaskTemplate, kDmsMarks);
    gBuilt->latitudeEditMask = Expand(kLatitudeMaskTemplate, kDmsMarks);
}

void FinalizeGisbaseUnit() {
    delete gBuilt;
    gBuilt = nullptr;
}

const std::string &DmsDisplayFormat() {
    return gBuilt != nullptr ? gBuilt->dmsDisplayFormat : kNotBuilt;
}

const std::string &LongitudeEditMask() {
    return gBuilt != nullptr ? gBuilt->longitudeEditMask : kNotBuilt;
}

const std::string &LatitudeEditMask() {
    return gBuilt != nullptr ? gBuilt->latitudeEditMask : kNotBuilt;
}

}  // namespace pointwright::vocabulary
