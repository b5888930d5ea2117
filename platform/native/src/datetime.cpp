// CMPIDateTime: microseconds since 1970-01-01 UTC or an interval, with its
// 25-character CIM text ("yyyymmddhhmmss.mmmmmmsutc" or
// "ddddddddhhmmss.mmmmmm:000").
#include "native_internal.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace xcu::native {

namespace {

// Converts between a microsecond count and the fixed-width CIM text, and hands the pair out behind
// a CMPIDateTime handle. Each object carries both forms, filled at creation: a binary value goes
// through make_date_time and format_text, a text through parse_text, and the getters return what
// is stored. Timestamps count in UTC, but format_text prints them in the process's local zone with
// the offset in minutes.
constexpr CMPIUint64 kUsecPerSec = 1000000ULL;
constexpr CMPIUint64 kSecPerDay = 86400ULL;
constexpr std::size_t kTextSize = DateTimeObj::kTextSize;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls at the end of a year; January and
    // February belong to the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11; (153 * month + 2) / 5 gives the days before
    // that month, such as 31 for April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01, y becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool digits(const char *s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// The caller must have checked the range with digits first. The widest field read here is the
// eight-digit day count, far below overflow.
unsigned long long number(const char *s, std::size_t from, std::size_t to) {
    unsigned long long v = 0;
    for (std::size_t i = from; i < to; ++i) v = v * 10 + static_cast<unsigned>(s[i] - '0');
    return v;
}

CMPIStatus release(CMPIDateTime *dt) {
    DateTimeObj *obj = self<DateTimeObj>(dt);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    // A borrowed object belongs to something else that deletes it, so releasing it succeeds
    // without freeing.
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

CMPIDateTime *clone(const CMPIDateTime *dt, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIDateTime *>(nullptr), [&]() -> CMPIDateTime * {
        const DateTimeObj *obj = self<DateTimeObj>(dt);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        DateTimeObj *copy = new DateTimeObj;
        copy->cmpi = {copy, &date_time_ft};
        copy->usecs = obj->usecs;
        copy->interval = obj->interval;
        std::memcpy(copy->text, obj->text, sizeof copy->text);
        return &copy->cmpi;
    });
}

CMPIUint64 getBinaryFormat(const CMPIDateTime *dt, CMPIStatus *rc) {
    const DateTimeObj *obj = self<DateTimeObj>(dt);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    // 0 is also the value of the epoch itself, so rc tells an invalid handle apart.
    return obj ? obj->usecs : 0;
}

CMPIString *getStringFormat(const CMPIDateTime *dt, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIString *>(nullptr), [&]() -> CMPIString * {
        DateTimeObj *obj = self<DateTimeObj>(dt);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        // The string is a member of the date-time object, so the pointer lasts as long as that
        // object.
        return &obj->str.cmpi;
    });
}

CMPIBoolean isInterval(const CMPIDateTime *dt, CMPIStatus *rc) {
    const DateTimeObj *obj = self<DateTimeObj>(dt);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj && obj->interval;
}

// The CIM text of a binary value; false when it has no 25-character form.
bool format_text(CMPIUint64 usecs, bool interval, char (&out)[kTextSize]) {
    char buf[96];
    const CMPIUint64 secs = usecs / kUsecPerSec;
    const unsigned micro = static_cast<unsigned>(usecs % kUsecPerSec);
    if (interval) {
        const CMPIUint64 days = secs / kSecPerDay;
        if (days > 99999999ULL)
            return false;
        const unsigned rest = static_cast<unsigned>(secs % kSecPerDay);
        // 93784000005 microseconds are 93784 seconds: 1 day and rest 7384, or 2 h 3 min 4 s, which
        // prints as 00000001020304.000005:000.
        std::snprintf(buf, sizeof buf, "%08llu%02u%02u%02u.%06u:000",
                      static_cast<unsigned long long>(days), rest / 3600, rest / 60 % 60, rest % 60,
                      micro);
    } else {
        if (secs > 253402300799ULL)  // 9999-12-31 23:59:59 UTC
            return false;
        const std::time_t t = static_cast<std::time_t>(secs);
        std::tm tm{};
        // The check above is on UTC; a zone ahead of UTC can still push the local date into year
        // 10000.
        if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 > 9999)
            return false;
        // tm_gmtoff is in seconds east of UTC; -18000 gives offset -300, printed as sign '-' and
        // 300.
        long offset = tm.tm_gmtoff / 60;
        const char sign = offset < 0 ? '-' : '+';
        if (offset < 0)
            offset = -offset;
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.%06u%c%03ld", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micro, sign,
                      offset % 1000);
    }
    if (std::strlen(buf) != kTextSize - 1)
        return false;
    std::memcpy(out, buf, kTextSize);
    return true;
}

// Reads the CIM text; false unless it has the 25-character form.
bool parse_text(const char *s, CMPIUint64 &usecs, bool &interval) {
    // The length is tested before the fixed positions are read. Position 21 is left to the
    // branches below, as it decides between interval and timestamp.
    if (s == nullptr || std::strlen(s) != 25 || s[14] != '.' || !digits(s, 0, 14) ||
        !digits(s, 15, 21) || !digits(s, 22, 25))
        return false;
    const CMPIUint64 micro = number(s, 15, 21);
    if (s[21] == ':') {
        if (number(s, 22, 25) != 0)
            return false;
        // Even 99999999 days come to about 8.64e18 microseconds, which fits in 64 unsigned bits.
        const CMPIUint64 secs = number(s, 0, 8) * kSecPerDay + number(s, 8, 10) * 3600 +
                                number(s, 10, 12) * 60 + number(s, 12, 14);
        usecs = secs * kUsecPerSec + micro;
        interval = true;
        return true;
    }
    if (s[21] != '+' && s[21] != '-')
        return false;
    const long long offset_min =
        static_cast<long long>(number(s, 22, 25)) * (s[21] == '-' ? -1 : 1);
    // For 19700101010000.000000+060 the days are 0, and 3600 seconds less 60 minutes of offset
    // give 0, the epoch.
    const long long days = days_from_civil(static_cast<long long>(number(s, 0, 4)),
                                           static_cast<unsigned>(number(s, 4, 6)),
                                           static_cast<unsigned>(number(s, 6, 8)));
    // Local time minus its offset is UTC.
    const long long secs = days * 86400LL + static_cast<long long>(number(s, 8, 10)) * 3600 +
                           static_cast<long long>(number(s, 10, 12)) * 60 +
                           static_cast<long long>(number(s, 12, 14)) - offset_min * 60;
    // The count is unsigned, so a time before 1970 becomes 0, its microseconds included.
    usecs = secs < 0 ? 0 : static_cast<CMPIUint64>(secs) * kUsecPerSec + micro;
    interval = false;
    return true;
}

}  // namespace

// Entries are matched by position, so their order must follow the CMPIDateTimeFT declaration.
CMPIDateTimeFT date_time_ft = {200, release, clone, getBinaryFormat, getStringFormat, isInterval};

DateTimeObj *make_date_time(CMPIUint64 usecs, bool interval) {
    char text[kTextSize];
    // Formatting comes before the allocation, so a value without a text form leaves nothing to
    // free.
    if (!format_text(usecs, interval, text))
        return nullptr;
    DateTimeObj *obj = new DateTimeObj;
    obj->cmpi = {obj, &date_time_ft};
    obj->usecs = usecs;
    obj->interval = interval;
    std::memcpy(obj->text, text, kTextSize);
    return obj;
}

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIDateTime *native_new_CMPIDateTime_fromBinary(CMPIUint64 usecs, CMPIBoolean interval,
                                                            CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIDateTime *>(nullptr), [&]() -> CMPIDateTime * {
        DateTimeObj *obj = make_date_time(usecs, interval != 0);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_PARAMETER);
            return nullptr;
        }
        return &obj->cmpi;
    });
}

extern "C" CMPIDateTime *native_new_CMPIDateTime(CMPIStatus *rc) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const CMPIUint64 usecs = static_cast<CMPIUint64>(now.tv_sec) * 1000000ULL +
                             static_cast<CMPIUint64>(now.tv_nsec / 1000);
    return native_new_CMPIDateTime_fromBinary(usecs, 0, rc);
}

extern "C" CMPIDateTime *native_new_CMPIDateTime_fromChars(const char *cim_date_time,
                                                           CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIDateTime *>(nullptr), [&]() -> CMPIDateTime * {
        CMPIUint64 usecs = 0;
        bool interval = false;
        if (!parse_text(cim_date_time, usecs, interval)) {
            set_status(rc, CMPI_RC_ERR_INVALID_PARAMETER);
            return nullptr;
        }
        DateTimeObj *obj = new DateTimeObj;
        obj->cmpi = {obj, &date_time_ft};
        obj->usecs = usecs;
        obj->interval = interval;
        // The caller's text is kept as given, terminator included, so text holds the offset it was
        // written with rather than the local zone's.
        std::memcpy(obj->text, cim_date_time, kTextSize);
        return &obj->cmpi;
    });
}
