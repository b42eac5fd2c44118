#include "common/read_proof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/test_root.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

TEST(ReadProof, LinesRoundTripAndOthersArePassedOver) {
    const std::vector<FileProof> files = {{"rawecg1.dat", 483840, 0xCBF43926u}, {"PATSUMM.DAT", 0, 0}};
    const std::string text = format_proof(files);
    EXPECT_EQ(text, "file\trawecg1.dat\t483840\tcbf43926\r\nfile\tPATSUMM.DAT\t0\t00000000\r\n");
    EXPECT_EQ(parse_proof("complete\r\nmarked\r\n" + text +
                          "file\tx\t1\r\nfile\ty\t1x\t0\nfile\t\t1\t0\n"
                          "file\tz\t1\t0\textra\n"),
              files);
}

TEST(ReadProof, DifferencesNameEachFile) {
    const std::vector<FileProof> proof = {{"rawecg1.dat", 10, 1}, {"rawecg2.dat", 10, 2}, {"rawecg3.dat", 10, 3}};
    const struct {
        std::vector<FileProof> now;
        std::vector<std::string> said;
    } cases[] = {
        {{{"RAWECG1.DAT", 10, 1}, {"rawecg2.dat", 10, 2}, {"rawecg3.dat", 10, 3}}, {}},
        {{{"rawecg1.dat", 4, 1}, {"rawecg2.dat", 10, 9}},
         {"rawecg1.dat holds 4 bytes; 10 were read.", "rawecg2.dat has changed since it was read.",
          "rawecg3.dat is missing."}},
        {{{"rawecg1.dat", 10, 1}, {"rawecg2.dat", 10, 2}, {"rawecg3.dat", 10, 3}, {"extra.dat", 1, 0}},
         {"extra.dat was not part of the read."}},
    };
    for (const auto& c : cases) EXPECT_EQ(proof_differences(proof, c.now), c.said);
}

TEST(ReadProof, AFolderIsProvedFileByFile) {
    platform::testing::TempRoot root;
    const fs::path d = fs::path(root.path()) / "read";
    fs::create_directories(d / "sub");
    std::ofstream(d / "a.dat") << "123456789";
    std::ofstream(d / "ECGREAD.DAT") << "complete\r\n";
    std::ofstream(d / "empty.dat").flush();
    const auto proof = prove_folder(d.string(), "ecgread.dat");
    ASSERT_TRUE(proof);
    EXPECT_EQ(*proof, (std::vector<FileProof>{{"a.dat", 9, 0xCBF43926u}, {"empty.dat", 0, 0}}));
    fs::create_symlink("/etc/passwd", d / "link");
    EXPECT_FALSE(prove_folder(d.string()));
    EXPECT_FALSE(prove_folder((d / "missing").string()));
}

// A writer's sums stand for reading its files back: the same proof for files of every length, in
// pieces of every size, with bytes at the start written again in place; one changed after writing
// no longer matches them.
TEST(ReadProof, SumsMadeWhileWritingProveAsReadingBackDoes) {
    platform::testing::TempRoot root;
    const fs::path d = fs::path(root.path()) / "read";
    fs::create_directories(d);
    const struct {
        std::size_t size, piece;
        bool header;
    } cases[] = {{0, 1, false},
                 {1, 1, false},
                 {63, 7, false},
                 {64, 64, true},
                 {65, 16, true},
                 {4096, 1000, false},
                 {3u << 20 | 5, 262144, true},
                 {1u << 20, 3, false}};
    std::vector<FileProof> written;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>((i * 131 + k) >> 3);
        const std::string name = "file" + std::to_string(k) + ".dat";
        WrittenProof sum(name);
        for (std::size_t at = 0; at < c.size; at += c.piece) sum.add(bytes.data() + at, std::min(c.piece, c.size - at));
        if (c.header) {
            const std::string head = "header of " + name;
            sum.replace(2, head.data(), head.size());
            bytes.replace(2, head.size(), head);
        }
        std::ofstream(d / name, std::ios::binary) << bytes;
        ASSERT_TRUE(sum.proof()) << name;
        written.push_back(*sum.proof());
    }
    std::ofstream(d / "other.dat") << "not summed";
    const auto read_back = prove_folder(d.string());
    ASSERT_TRUE(read_back);
    EXPECT_EQ(prove_folder(d.string(), {}, written), read_back);

    // A change past the bytes kept cannot be summed: that file is read.
    WrittenProof late("late.dat");
    late.add(std::string(100, 'a').data(), 100);
    late.replace(90, "b", 1);
    EXPECT_FALSE(late.proof());

    std::fstream(d / "file6.dat", std::ios::in | std::ios::out | std::ios::binary).seekp(2u << 20).put('!');
    const auto now = prove_folder(d.string());
    ASSERT_TRUE(now);
    EXPECT_EQ(proof_differences(*prove_folder(d.string(), {}, written), *now),
              std::vector<std::string>{"file6.dat has changed since it was read."});
}

}  // namespace
}  // namespace tv
