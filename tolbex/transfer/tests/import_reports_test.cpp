#include "tolbex/transfer/import_reports.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "formats/transfer_file.h"
#include "testing/app_test_root.h"
#include "testing/test_root.h"
#include "tolbex/exit_codes.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using platform::testing::sorted_names;
using testing_root::read_file;
using testing_root::write_file;

class ImportReportsTest : public testing_root::RootTest {
protected:
    ImportReportsTest() : RootTest(TmpDir::Inside) {}
    void SetUp() override {
        RootTest::SetUp();
        const fs::path src = t / "src";
        fs::create_directories(src);
        write_file(src / "REPINFO.TXT", format_repinfo_text("Mailed Holter", 510, 1196690709, 4321));
        write_file(src / "DATA.BIN", "payload");
        for (const char* name : {"MAIN.DAT", "PATIENT.DAT", "COMBTIME.DAT", "COMBFLAG.DAT"})
            write_file(src / name, "part of a full report");
        tvz = t / "in.TVZ";
        ASSERT_EQ(pack_transfer_file({(src / "*.*").string()}, tvz.string()), 0);
        archive = t / "G" / "A";
        fs::create_directories(archive);
    }
    void TearDown() override {
        set_import_windowing({});
        RootTest::TearDown();
    }
    fs::path tvz, archive;
};

TEST_F(ImportReportsTest, UnwrittenIndexLeavesNoReportFolderBehind) {
    fs::create_directories(archive / "ARCHINFO.DAT");  // cannot be appended to
    EXPECT_EQ(import_transfer_file(tvz.string(), archive.string(), false), kStoreCodeWriteFailed);
    EXPECT_EQ(sorted_names(archive),
              (std::vector<std::string>{".TVINDEX.LCK", ".TVREC", "ARCHINFO.DAT"}));  // and its lock
    EXPECT_TRUE(sorted_names(root.tmp()).empty());
}

TEST_F(ImportReportsTest, InteractiveImportWaitsThenAnnouncesTheStoredReport) {
    std::vector<bool> waits;
    std::vector<std::string> stored;
    ImportWindowing w;
    w.choose_archive = [&](const std::string&) { return archive.string(); };
    w.wait = [&](bool unpacking) -> std::shared_ptr<void> {
        waits.push_back(unpacking);
        return nullptr;
    };
    w.stored = [&](const std::string& folder) { stored.push_back(folder); };
    set_import_windowing(std::move(w));

    EXPECT_EQ(receive_mailed_report(tvz.string()), MailReceipt::kStored);
    EXPECT_EQ(waits, std::vector<bool>{true});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(fs::path(stored[0]).parent_path(), archive);
    EXPECT_TRUE(fs::exists(fs::path(stored[0]) / "DATA.BIN"));
    EXPECT_TRUE(scripted.shown.empty());

    // Without windows nothing is asked and nothing stored.
    set_import_windowing({});
    const auto before = sorted_names(archive);
    EXPECT_EQ(receive_mailed_report(tvz.string()), MailReceipt::kNoWindow);
    EXPECT_EQ(sorted_names(archive), before);
}

// What is stored is the file as it was opened: its name swapped for another transfer file, a
// link to one or nothing afterwards stores the first all the same.
TEST_F(ImportReportsTest, AnOpenedTransferFileIsStoredWhateverItsNameLeadsToLater) {
    const fs::path other_src = t / "other";
    fs::create_directories(other_src);
    write_file(other_src / "REPINFO.TXT", format_repinfo_text("Swapped in", 510, 1196690709, 99));
    write_file(other_src / "DATA.BIN", "not the payload");
    for (const char* name : {"MAIN.DAT", "PATIENT.DAT", "COMBTIME.DAT", "COMBFLAG.DAT"})
        write_file(other_src / name, "part of another report");
    const fs::path decoy = t / "decoy.TVZ";
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> swaps = {
        {"another file", [&](const fs::path& p) { fs::rename(decoy, p); }},
        {"a link",
         [&](const fs::path& p) {
             fs::remove(p);
             fs::create_symlink(decoy, p);
         }},
        {"nothing", [](const fs::path& p) { fs::remove(p); }},
    };
    for (const auto& [what, swap] : swaps) {
        SCOPED_TRACE(what);
        const fs::path received = t / "received.TVZ";
        fs::copy_file(tvz, received, fs::copy_options::overwrite_existing);
        ASSERT_EQ(pack_transfer_file({(other_src / "*.*").string()}, decoy.string()), 0);
        OutsideFile opened = open_outside_file(received.string(), UINT64_MAX);
        ASSERT_TRUE(opened);
        swap(received);
        std::string stored;
        ASSERT_EQ(import_transfer_file(std::move(opened), received.string(), archive.string(), false, &stored),
                  kStoreCodeOk);
        EXPECT_EQ(read_file(fs::path(stored) / "DATA.BIN"), "payload");
        fs::remove(received);
        fs::remove(decoy);
    }
}

}  // namespace
}  // namespace tv
