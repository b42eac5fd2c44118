#include "common/read_proof.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tv
