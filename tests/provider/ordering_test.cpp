/*
 * Checks how a list of locations becomes package records, in which order those records are
 * installed and which installer each one gets. The tests work through the globals pkgInstance,
 * pkgnum and PkgSeq: initPkgInstall fills the records from a list split at bars, and
 * OrderPkgInstallation turns flags and prerequisites into a sequence of record indexes. The
 * ordering tests skip the first step and write the records themselves through order(). Log lines
 * are checked with take_debug_log, which also deletes the log, so a later call sees just what was
 * written since.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "provider_test_util.h"
#include "tovaprovider/ordering.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/strcopy.h"

namespace {

using xcu::provider::installer_for;
using xcu::provider::InstallerKind;
using xcu::test::take_debug_log;

TEST(InitPkgInstall, OneRecordPerLocation) {
    initPkgInstall("file:///p/a.xml|sftp://h/d/b.xml|c.xml");
    ASSERT_EQ(pkgnum, 3);
    EXPECT_STREQ(pkgInstance[0].xmlURI, "file:///p/a.xml");
    EXPECT_STREQ(pkgInstance[0].TFTPPayloadPkgURIs, "file:///p/");
    EXPECT_STREQ(pkgInstance[1].TFTPPayloadPkgURIs, "sftp://h/d/");
    EXPECT_STREQ(pkgInstance[2].TFTPPayloadPkgURIs, "");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pkgInstance[i].orderFlag, TOVA_ORDER_UNREAD);
        EXPECT_STREQ(pkgInstance[i].supersedes, "No supersedes");
        EXPECT_EQ(pkgInstance[i].preReqNum, 0);
    }
    EXPECT_STREQ(pkgInstance[1].status, "b: 0: Package Initialization finished");
    // The first location decides for all.
    EXPECT_EQ(filelocation, TOVA_LOCATION_FILE);
    EXPECT_EQ(totalstatus, 0);
    EXPECT_NE(take_debug_log().find("] Total Package number is 3\n"), std::string::npos);
}

TEST(InitPkgInstall, ListsAreCutToTwentyRecordsAndATrailingBarMakesAnEmptyOne) {
    std::string list;
    for (int i = 0; i < 25; ++i) {
        // The bar goes before each entry but the first, which gives 25 entries, p0 to p24, without
        // an empty one at the end.
        list += (i ? "|" : "") + std::string("tftp://h/p") + std::to_string(i) + ".xml";
    }
    initPkgInstall(list.c_str());
    EXPECT_EQ(pkgnum, TOVA_PKG_MAX);
    EXPECT_STREQ(pkgInstance[19].xmlURI, "tftp://h/p19.xml");

    initPkgInstall("sftp://h/a.xml|");
    ASSERT_EQ(pkgnum, 2);
    EXPECT_STREQ(pkgInstance[1].xmlURI, "");
    // The records of the longer list are cleared.
    EXPECT_STREQ(pkgInstance[2].xmlURI, "");

    // A location longer than its field is cut so that the terminating null still fits.
    initPkgInstall(std::string(500, 'x').c_str());
    EXPECT_EQ(std::strlen(pkgInstance[0].xmlURI), TOVA_TEXT_SIZE - 1u);
}

TEST(LocationKind, TestedInTheOrderFileTftpSftpFtp) {
    const struct {
        const char *location;
        int kind;
    } cases[] = {
        {"file:///a", TOVA_LOCATION_FILE},   {"tftp://h/a", TOVA_LOCATION_TFTP},
        {"sftp://h/a", TOVA_LOCATION_SFTP},  {"ftp://h/a", TOVA_LOCATION_FTP},
        {"http://h/a", TOVA_LOCATION_OTHER}, {"sftp://h/file://x", TOVA_LOCATION_FILE},
        {"", TOVA_LOCATION_OTHER},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xcu::provider::location_kind_of(c.location), c.kind) << c.location;
    }
}

// Records made directly: identity, flag, supersedes and prerequisites.
struct Pkg {
    const char *id;
    int flag;
    const char *supersedes;
    std::vector<const char *> prereqs;
};

// Clearing the whole array also sets preReqNum to 0, which the loop below relies on as its write
// index. Nothing here checks bounds, so pass at most TOVA_PKG_MAX packages with at most
// TOVA_PREREQ_MAX prerequisites each. The result lists record indexes, the first to install in
// front.
std::vector<int> order(const std::vector<Pkg> &pkgs) {
    std::memset(pkgInstance, 0, sizeof pkgInstance);
    pkgnum = static_cast<int>(pkgs.size());
    for (size_t i = 0; i < pkgs.size(); ++i) {
        PkgRecord &r = pkgInstance[i];
        xcu_strcopy(r.identificationCode, TOVA_TEXT_SIZE, pkgs[i].id);
        xcu_strcopy(r.name, TOVA_TEXT_SIZE, pkgs[i].id);
        xcu_strcopy(r.supersedes, TOVA_TEXT_SIZE, pkgs[i].supersedes);
        r.orderFlag = pkgs[i].flag;
        for (const char *p : pkgs[i].prereqs) {
            xcu_strcopy(r.preReq[r.preReqNum++], TOVA_TEXT_SIZE, p);
        }
    }
    OrderPkgInstallation();
    return std::vector<int>(PkgSeq, PkgSeq + pkgnum);
}

constexpr const char *kNone = "No supersedes";

// Indexes 1 and 3 share flag 250 and the later one, 3, goes first; then come 5 (300), 2 (350), 0
// (400) and 4 (450).
TEST(OrderPkgInstallation, SmallestFlagFirstAndTheLaterOfEqualFlags) {
    EXPECT_EQ(order({{"fpga", 400, kNone, {}},
                     {"uefi1", 250, kNone, {}},
                     {"xcu", 350, kNone, {}},
                     {"uefi2", 250, kNone, {}},
                     {"unread", 450, kNone, {}},
                     {"diag", 300, kNone, {}}}),
              (std::vector<int>{3, 1, 5, 2, 0, 4}));
}

TEST(OrderPkgInstallation, APrerequisiteAndWhatItSupersedesGoFirst) {
    // A needs B, B supersedes C: both sort at A's flag less one, C (later) first.
    const auto seq = order({{"A", 300, kNone, {"B"}},
                            {"B", 300, "C", {}},
                            {"C", 300, kNone, {}},
                            {"D", 250, kNone, {}}});
    EXPECT_EQ(pkgInstance[1].orderFlag, 299);
    EXPECT_EQ(pkgInstance[2].orderFlag, 299);
    // C joined A's own list by way of B's supersedes, so it was lowered to 299 just as the direct
    // prerequisite B was.
    EXPECT_EQ(pkgInstance[0].preReqNum, 2);
    EXPECT_EQ(seq, (std::vector<int>{3, 2, 1, 0}));
}

// B gets 249 from A's original 250, not from the 999 that A ends with. The flags are then 999,
// 249, 1001 and 400, so F still precedes A, and only X, above 999, follows it.
TEST(OrderPkgInstallation, AMissingPrerequisiteSortsAfterOrdinaryFlags) {
    const auto seq = order({{"A", 250, kNone, {"B", "missing"}},
                            {"B", 400, kNone, {}},
                            {"X", 1001, kNone, {}},
                            {"F", 400, kNone, {}}});
    EXPECT_EQ(pkgInstance[0].orderFlag, 999);
    EXPECT_EQ(pkgInstance[1].orderFlag, 249);
    EXPECT_EQ(seq, (std::vector<int>{1, 3, 0, 2}));
    EXPECT_NE(take_debug_log().find("] Prereq is not found in xml list.\n"), std::string::npos);
}

// Four prerequisites leave one free place, which x1 takes; x2, x3 and x4 no longer fit.
TEST(OrderPkgInstallation, SupersedesChainsStopAtTheListsEnd) {
    // Each prerequisite supersedes another: the list fills up and stays at five.
    order({{"A", 300, kNone, {"B", "C", "D", "E"}},
           {"B", 300, "x1", {}},
           {"C", 300, "x2", {}},
           {"D", 300, "x3", {}},
           {"E", 300, "x4", {}}});
    EXPECT_EQ(pkgInstance[0].preReqNum, TOVA_PREREQ_MAX);
    EXPECT_STREQ(pkgInstance[0].preReq[4], "x1");
}

// Rows overlap, so their order decides: a UEFI category beats a Broadcom name, and so does SAS.
// Matching is case sensitive, as uefi and vmware find nothing. A name may match in its middle
// (card FC0802 x), but Fibre has to be the whole category, since Fibre Channel falls through to
// the CNA installer.
TEST(InstallerChoice, FirstMatchingRowWins) {
    const struct {
        const char *category;
        const char *name;
        InstallerKind kind;
    } cases[] = {
        {"UEFI", "Broadcom UEFI", InstallerKind::ESW},
        {"XCU", "", InstallerKind::ESW},
        {"XCU2", "", InstallerKind::ESW},
        {"FPGA", "", InstallerKind::ESW},
        {"Diagnostics", "", InstallerKind::ESW},
        {"uefi", "", InstallerKind::None},
        {"SAS", "Broadcom", InstallerKind::LSI},
        {"Hard Disk Drive", "", InstallerKind::LSI},
        {"Halvex", "", InstallerKind::LSI},
        {"Network", "The Broadcom NIC", InstallerKind::Broadcom},
        {"", "VMware ESXi", InstallerKind::VMware},
        {"", "vmware ESXi", InstallerKind::None},
        {"Fibre", "Emulex LPe", InstallerKind::EmulexFC},
        {"Fibre Channel", "Emulex LPe", InstallerKind::EmulexCNA},
        {"", "Emulex OCe", InstallerKind::EmulexCNA},
        {"", "QLogic 8Gb", InstallerKind::QLogic},
        {"", "Qlogic 8Gb", InstallerKind::QLogic},
        {"", "card FC0802 x", InstallerKind::QLogic},
        {"", "Brocade 825", InstallerKind::Brocade},
        {"Embedded Hypervisor", "VMware", InstallerKind::VMware},
        {"", "", InstallerKind::None},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(installer_for(c.category, c.name), c.kind) << c.category << " / " << c.name;
    }
}

}  // namespace
