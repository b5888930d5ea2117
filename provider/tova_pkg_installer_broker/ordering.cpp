/*
 * Turns the "|"-separated list of package locations into the shared pkgInstance records, and later
 * decides the order in which those records are installed. initPkgInstall has to run first, because
 * it clears the records and sets pkgnum; OrderPkgInstallation then works from the identification
 * codes, prerequisites and order flags the records hold by that time. A lower order flag means an
 * earlier place, and the result is PkgSeq, a list of record indexes. Two lookups without side
 * effects sort a location by its scheme and a package by its installer.
 */
#include "tovaprovider/ordering.h"

#include <cstring>
#include <string>
#include <string_view>

#include "tovaprovider/debug_log.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/c_guard.h"
#include "xcu/strcopy.h"

namespace xcu::provider {

namespace {

// Serves both as the starting value of a record's supersedes field and as the test for "nothing
// superseded", so the two uses must share the same text.
constexpr char kNoSupersedes[] = "No supersedes";

// strnlen keeps the view inside the field even when its TOVA_TEXT_SIZE bytes hold no terminator.
std::string_view text_of(const char (&field)[TOVA_TEXT_SIZE]) {
    return std::string_view(field, strnlen(field, TOVA_TEXT_SIZE));
}

void append_prereq(PkgRecord &record, std::string_view identity) {
    // The list holds TOVA_PREREQ_MAX entries: a supersedes chain beyond it is dropped.
    if (record.preReqNum >= 0 && record.preReqNum < TOVA_PREREQ_MAX) {
        xcu_strcopy(record.preReq[record.preReqNum], TOVA_TEXT_SIZE, identity);
        ++record.preReqNum;
    }
}

// Gives a prerequisite found in the list a flag one below that of the record needing it. If record
// 0 has flag 100 and needs record 1, record 1 becomes 99 and is picked before it.
void place_prerequisites(int count) {
    for (int i = 0; i < count; ++i) {
        PkgRecord &record = pkgInstance[i];
        // The count is read at every step: supersedes appended below are visited too.
        for (int j = 0; j < record.preReqNum && j < TOVA_PREREQ_MAX; ++j) {
            const std::string entry(text_of(record.preReq[j]));
            log_line(text_of(record.identificationCode));
            log_raw(" require to install Prereq Package " + entry + "\n");
            bool found = false;
            for (int k = 0; k < count; ++k) {
                PkgRecord &other = pkgInstance[k];
                if (text_of(other.identificationCode) != entry) {
                    continue;
                }
                found = true;
                other.orderFlag = record.orderFlag - 1;
                log_line("Prereq Package is found in xml list.\n");
                if (text_of(other.supersedes) != kNoSupersedes) {
                    log_line("There is supersedes info for the prereq Package.\n");
                    // The superseded identity joins this record's own list, so a later turn of the
                    // j loop looks it up as well. The TOVA_PREREQ_MAX limit ends a chain that
                    // leads back to itself.
                    append_prereq(record, text_of(other.supersedes));
                }
            }
            if (!found) {
                log_line("Prereq is not found in xml list.\n");
                record.orderFlag = TOVA_ORDER_PREREQ_MISSING;
            }
        }
    }
}

}  // namespace

int location_kind_of(std::string_view location) {
    if (location.find("file://") != std::string_view::npos) {
        return TOVA_LOCATION_FILE;
    }
    if (location.find("tftp://") != std::string_view::npos) {
        return TOVA_LOCATION_TFTP;
    }
    if (location.find("sftp://") != std::string_view::npos) {
        return TOVA_LOCATION_SFTP;
    }
    if (location.find("ftp://") != std::string_view::npos) {
        return TOVA_LOCATION_FTP;
    }
    return TOVA_LOCATION_OTHER;
}

// The first match wins, and the category tests on fixed names come before the name tests: category
// "SAS" gives LSI even when the name contains "Broadcom". Comparisons are case-sensitive, hence
// the two spellings of QLogic.
InstallerKind installer_for(std::string_view category, std::string_view name) {
    if (category == "UEFI" || category == "XCU" || category == "FPGA" ||
        category == "Diagnostics" || category == "XCU2") {
        return InstallerKind::ESW;
    }
    if (category == "Hard Disk Drive" || category == "SAS" || category == "Halvex") {
        return InstallerKind::LSI;
    }
    if (name.find("Broadcom") != std::string_view::npos) {
        return InstallerKind::Broadcom;
    }
    if (name.starts_with("VMware")) {
        return InstallerKind::VMware;
    }
    if (name.starts_with("Emulex")) {
        return category == "Fibre" ? InstallerKind::EmulexFC : InstallerKind::EmulexCNA;
    }
    if (name.starts_with("QLogic") || name.starts_with("Qlogic") ||
        name.find("FC0801") != std::string_view::npos ||
        name.find("FC0802") != std::string_view::npos) {
        return InstallerKind::QLogic;
    }
    if (name.starts_with("Brocade")) {
        return InstallerKind::Brocade;
    }
    return InstallerKind::None;
}

}  // namespace xcu::provider

using namespace xcu::provider;

// A null list counts as empty, and an empty list still makes one record with an empty location.
// "a|b" makes two records, and so does "a|", the second one empty. Locations beyond TOVA_PKG_MAX
// are ignored.
extern "C" void initPkgInstall(const char *uriList) {
    xcu::c_guard([&] {
        const std::string_view list = uriList != nullptr ? uriList : "";
        log_line("Enter initPkgInstall.\n");
        log_value("Package URI list:", list);
        std::memset(pkgInstance, 0, sizeof pkgInstance);
        set_totalstatus(0);
        pkgnum = 0;
        size_t from = 0;
        for (int i = 0; i < TOVA_PKG_MAX; ++i) {
            const size_t bar = list.find('|', from);
            const std::string_view location = list.substr(
                from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
            PkgRecord &record = pkgInstance[i];
            xcu_strcopy(record.xmlURI, TOVA_TEXT_SIZE, location);
            const std::string_view kept = text_of(record.xmlURI);
            const size_t slash = kept.rfind('/');
            xcu_strcopy(
                record.TFTPPayloadPkgURIs, TOVA_TEXT_SIZE,
                slash == std::string_view::npos ? std::string_view() : kept.substr(0, slash + 1));
            record.orderFlag = TOVA_ORDER_UNREAD;
            xcu_strcopy(record.supersedes, TOVA_TEXT_SIZE, kNoSupersedes);
            record.preReqNum = 0;
            // Counted as it is made, so that its status line shows every record so far.
            pkgnum = i + 1;
            update_Pkg_Install_status(i, 0, "Package Initialization finished");
            log_line(std::to_string(i));
            log_raw(" Package XML path:" + std::string(kept) + "\n");
            log_value(" Package URI address:", text_of(record.TFTPPayloadPkgURIs));
            if (bar == std::string_view::npos) {
                break;
            }
            from = bar + 1;
        }
        log_value("Total Package number is ", std::to_string(pkgnum));
        // The first location alone sets the kind for the whole list.
        filelocation = location_kind_of(text_of(pkgInstance[0].xmlURI));
        if (filelocation == TOVA_LOCATION_OTHER) {
            log_line("Unknown file location .\n");
        }
        log_line("Complete initPkgInstall.\n");
    });
}

extern "C" void OrderPkgInstallation(void) {
    xcu::c_guard([] {
        log_line("Enter OrderPkgInstallation.\n");
        // Keeps every index below within pkgInstance, PkgSeq and taken, whatever pkgnum holds.
        const int count = pkgnum < 0 ? 0 : (pkgnum > TOVA_PKG_MAX ? TOVA_PKG_MAX : pkgnum);
        place_prerequisites(count);
        for (int i = 0; i < count; ++i) {
            log_line(text_of(pkgInstance[i].identificationCode));
            log_raw(": Order Flag is " + std::to_string(pkgInstance[i].orderFlag) + "\n");
        }
        bool taken[TOVA_PKG_MAX] = {};
        // Selection sort by lowest flag. Round m starts with m records taken, so the search for a
        // free one always succeeds. Because of the "<=", the last of several equal flags wins:
        // flags 5, 5, 4 give the sequence 2, 1, 0.
        for (int m = 0; m < count; ++m) {
            int current = 0;
            for (; current < count; ++current) {
                log_raw("ee" + std::to_string(taken[current] ? 1 : 0) + ":");
                if (!taken[current]) {
                    break;
                }
            }
            log_raw("mm" + std::to_string(current) + ":");
            for (int r = 0; r < count; ++r) {
                if (!taken[r] && pkgInstance[r].orderFlag <= pkgInstance[current].orderFlag) {
                    current = r;
                }
            }
            PkgSeq[m] = current;
            taken[current] = true;
            log_raw("xx" + std::to_string(current) + ":");
        }
        log_line("Pakage installation sequence:");
        for (int m = 0; m < count; ++m) {
            log_raw("--" + std::to_string(PkgSeq[m]) + ":" +
                    std::string(text_of(pkgInstance[PkgSeq[m]].name)) + "\n");
        }
    });
}
