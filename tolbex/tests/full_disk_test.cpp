// Every writer of an archive on a full file system: a store, a store of a folder, the browser's
// delete and move each name the lack of space and the archive folder, end with a failure and
// leave the archive as it was. The file system is a small tmpfs in a mount namespace of the run's
// own, filled before the command.
#include <unistd.h>

#include <climits>

#include "tolbex/tests/cli_fixture.h"
#include "tolbex/archive/change_record.h"

namespace cli {
namespace {

std::string good_tvz(const std::string& description) {
    return tvz_literal_entry("REPINFO.TXT", description + "\r\n510\r\n1196690709\r\n77\r\n") +
           tvz_literal_entry("DATA.BIN", "payload") + report_files_tvz("510");
}

std::string this_program() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

class FullDiskTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write_file(t / "src" / "good.TVZ", good_tvz("Good"));
        // The group as it goes onto the small file system: a report in each archive.
        make_group(t / "G", {{"STANDARD", "STANDARD"}, {"OTHER", "OTHER"}});
        for (const char* archive : {"STANDARD", "OTHER"}) {
            const std::string name = std::string(archive) == "STANDARD" ? "M.FUL" : "N.FUL";
            for (const char* file : {"MAIN.DAT", "PATIENT.DAT", "COMBTIME.DAT", "COMBFLAG.DAT"})
                write_file(t / "G" / archive / name / file, "report");
            append_entry(t / "G" / archive, {name, "Kept " + name, "Wed Jan 02 02:03:55 1980", "99", "Full"});
            // Written before, as archives in use are: the lock file, let go of clear, and the record folder.
            write_file(t / "G" / archive / ".TVINDEX.LCK", "c");
            fs::create_directories(t / "G" / archive / tv::kRecordFolderName);
        }
        write_file(t / "G" / ".TVINDEX.LCK", "c");
        fs::create_directories(t / "G" / tv::kRecordFolderName);
        fs::create_directories(full);
    }
    // `argv` with the group copied onto a filled tmpfs at `full`: its output, then "code=N" and,
    // when the group's names, sizes, modes and indexes are as they were, "unchanged".
    RunResult run_full(const std::vector<std::string>& argv, const std::vector<std::string>& env_changes) {
        const std::string script =
            "m=$1 g=$2; shift 2; mount -t tmpfs -o size=256k tmpfs \"$m\" || exit 90; "
            "cp -a \"$g\" \"$m/G\" || exit 91; { dd if=/dev/zero of=\"$m/fill\" bs=4k 2>/dev/null; true; }; "
            "snap() { (cd \"$m/G\" && find . -printf '%p %s %m\\n' | LC_ALL=C sort && cat */ARCHINFO.DAT); }; "
            "before=$(snap); \"$@\"; echo \"code=$?\"; [ \"$before\" = \"$(snap)\" ] && echo unchanged";
        std::vector<std::string> args = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh", full.string(),
                                         (t / "G").string()};
        args.insert(args.end(), argv.begin(), argv.end());
        return tv::platform::testing::run_captured(args, environment(env_changes), t.string(), 120);
    }
    const fs::path full = t / "full";
};

TEST_F(FullDiskTest, EveryWriterNamesTheLackOfSpaceAndChangesNothing) {
    const fs::path g = full / "G";
    const std::string standard = (g / "STANDARD").string();
    const std::string no_space = "There is not enough disk space in \"" + standard + "\" to ";
    const std::string self = this_program();
    const struct {
        const char* what;
        std::vector<std::string> argv, env;
        int code;
        std::string says;
    } cases[] = {
        {"/store",
         {TOLBEX_PROGRAM, "/store", (t / "src" / "good.TVZ").string(), g.string(), "STANDARD"},
         {},
         7,
         no_space + "store the report \"Good\", so nothing was stored."},
        {"/storefolder",
         {TOLBEX_PROGRAM, "/storefolder", (t / "src").string(), g.string(), "STANDARD", "store.log"},
         {},
         7,
         no_space + "store the report \"Good\", so nothing was stored."},
        // The browser's delete and move, run by this program in a process of its own.
        {"delete",
         {self},
         {"TV_TEST_MOVE_FROM=" + standard, "TV_TEST_MOVE_TO=", "TV_TEST_MOVE_NAME=M.FUL"},
         3,
         no_space},
        // From the group as it is on the disk with room, into the full one.
        {"move",
         {self},
         {"TV_TEST_MOVE_FROM=" + (t / "G" / "OTHER").string(), "TV_TEST_MOVE_TO=" + standard,
          "TV_TEST_MOVE_NAME=N.FUL"},
         3,
         no_space + "store the report \"Moved one\", so nothing was stored."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_full(c.argv, c.env);
        if (r.code == 90) GTEST_SKIP() << "no tmpfs in a mount namespace here: " << r.err;
        const std::string said = r.out + r.err;
        EXPECT_NE(r.out.find("code=" + std::to_string(c.code) + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("Couldn't delete"), std::string::npos) << said;
        EXPECT_NE(r.out.find("unchanged"), std::string::npos) << said;
    }
    // The report that was to be moved stays where it was, listed.
    EXPECT_TRUE(fs::exists(t / "G" / "OTHER" / "N.FUL" / "MAIN.DAT"));
    EXPECT_EQ(index_lines(t / "G" / "OTHER" / "ARCHINFO.DAT").size(), 5u);
    // The store-result log keeps its form: the code, then the names.
    const auto lines = split_lines(read_file(t / "src" / "store.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 4), "[7] ");
}

}  // namespace
}  // namespace cli
