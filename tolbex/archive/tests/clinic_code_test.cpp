#include "tolbex/archive/clinic_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/profile.h"
#include "common/ui.h"
#include "platform/paths.h"
#include "testing/test_root.h"
#include "testing/test_files.h"

namespace tv {
namespace {

using platform::testing::TempRoot;

using testing::write_file;

// A version 8 PATIENT.TXT whose line 8 is `recording_id`, cut after `lines` lines.
std::string patient_txt(const std::string& recording_id, int lines = 17) {
    const std::string all[] = {"C:\\ANALYSER\\CFR\\PATIENT.TXT",
                               "Mon Dec 03 14:05:09 2007",
                               "Doe, Jane",
                               "25/12/1960",
                               "46",
                               "F",
                               "op",
                               recording_id,
                               "PN-77",
                               "Dr Who",
                               "Ins",
                               "Hosp",
                               "03/12/2007",
                               "R123",
                               "R123",
                               "04/12/2007",
                               "comment"};
    std::string text;
    for (int i = 0; i < lines; ++i) text += all[i] + "\r\n";
    return text;
}

TEST(CheckDigit, GoldenSerials) {
    EXPECT_EQ(compute_check_digit("123456"), '6');  // 1,4,3,8,5,12->3: S=24
    EXPECT_EQ(compute_check_digit("999999"), '6');  // 9,18->9,...: S=54
    EXPECT_EQ(compute_check_digit("000000"), '0');
    EXPECT_EQ(compute_check_digit("000001"), '8');  // 2
    EXPECT_EQ(compute_check_digit("100000"), '9');
    EXPECT_EQ(compute_check_digit("050000"), '9');  // 10->1
    // Only the first six characters count; missing or non-digit ones count as 0.
    EXPECT_EQ(compute_check_digit("1234569999"), '6');
    EXPECT_EQ(compute_check_digit("1"), '9');
    EXPECT_EQ(compute_check_digit(""), '0');
    EXPECT_EQ(compute_check_digit("a\xFF"
                                  "0000"),
              '0');
}

// 0 for an accepted name or code, else the error's code.
int code_of(const Result<void>& checked) { return checked ? 0 : checked.error().code; }

TEST(TransferName, ChecksInOrder) {
    const struct {
        std::string_view name, clinic;
        int code;
    } cases[] = {
        {"ABCD1234566", "ABCD", 0},
        {"ABCD1234566", "WXYZ", kTransferNameBadClinic},
        {"ABCD1234566", "", 0},
        {"ABCD1234567", "", kTransferNameBadCheckDigit},
        {"ABCD1234567", "ABCD", kTransferNameBadCheckDigit},
        {"ABCD12a4566", "", kTransferNameBadSerial},
        {"ABCD123456", "", kTransferNameWrongLength},
        {"", "", kTransferNameWrongLength},
        {"ABCD12345660", "", kTransferNameWrongLength},
        // Length comes before the serial, the serial before the clinic.
        {"WXYZ12 4566", "ABCD", kTransferNameBadSerial},
        // The clinic comparison is case-sensitive.
        {"abcd1234566", "ABCD", kTransferNameBadClinic},
        {"WXYZ0000000", "", 0},
        {"WXYZ000000X", "", kTransferNameBadCheckDigit},
        {std::string_view("ABCD\0"
                          "234566",
                          11),
         "", kTransferNameBadSerial},
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(check_transfer_file_name(c.name, c.clinic)), c.code) << c.name;
}

// Each refusal comes with the sentence the operator is shown for it.
TEST(TransferName, EachRefusalSaysWhy) {
    const struct {
        std::string_view name;
        int code;
        const char* message;
    } cases[] = {
        {"ABCD123456", kTransferNameWrongLength, "The Transfer Filename must be 11 characters long."},
        {"ABCD12a4566", kTransferNameBadSerial, "The Transfer Filename's serial number must contain only digits."},
        {"WXYZ1234566", kTransferNameBadClinic, "The Transfer Filename's clinic code is not valid."},
        {"ABCD1234567", kTransferNameBadCheckDigit, "The Transfer Filename's check digit is not valid."},
    };
    for (const auto& c : cases) {
        const Result<void> checked = check_transfer_file_name(c.name, "ABCD");
        ASSERT_FALSE(checked) << c.name;
        EXPECT_EQ(checked.error().code, c.code) << c.name;
        EXPECT_EQ(checked.error().message, c.message) << c.name;
    }
    EXPECT_STREQ(kInvalidTransferNameTitle, "Invalid Transfer Filename");
}

TEST(ClinicCode, DialogEntryRules) {
    const struct {
        const char* code;
        int refused;
        const char* message;
    } cases[] = {
        {"", 0, ""},
        {"ab12", 0, ""},
        {"ABCD", 0, ""},
        {"ABC", kClinicCodeWrongLength, "The Clinic Code must be either blank or exactly 4 characters long."},
        {"ABCDE", kClinicCodeWrongLength, "The Clinic Code must be either blank or exactly 4 characters long."},
        {"    ", kClinicCodeBadCharacter, "The Clinic Code not must contain spaces or punctuation."},
        {"AB-1", kClinicCodeBadCharacter, "The Clinic Code not must contain spaces or punctuation."},
        {"AB\xC9"
         "1",
         kClinicCodeBadCharacter, "The Clinic Code not must contain spaces or punctuation."},
    };
    for (const auto& c : cases) {
        const Result<void> checked = check_clinic_code_entry(c.code);
        EXPECT_EQ(code_of(checked), c.refused) << c.code;
        if (!checked) {
            EXPECT_EQ(checked.error().message, c.message) << c.code;
        }
    }
}

TEST(ClinicCode, DefaultCodeInTheProfileDrivesTheCheck) {
    TempRoot root;
    EXPECT_EQ(get_default_clinic_code(), "");
    EXPECT_TRUE(check_transfer_file_name("WXYZ1234566"));

    ASSERT_TRUE(set_default_clinic_code("ABCD"));
    EXPECT_EQ(get_profile_string("Pelwin", "Clinic", ""), "ABCD");
    EXPECT_TRUE(check_transfer_file_name("ABCD1234566"));
    EXPECT_EQ(code_of(check_transfer_file_name("WXYZ1234566")), kTransferNameBadClinic);

    // Stored as typed: a lower-case code rejects upper-case names.
    ASSERT_TRUE(set_default_clinic_code("ab12"));
    EXPECT_EQ(get_default_clinic_code(), "ab12");
    EXPECT_EQ(code_of(check_transfer_file_name("AB121234566")), kTransferNameBadClinic);

    ASSERT_TRUE(set_default_clinic_code(""));
    EXPECT_TRUE(check_transfer_file_name("AB121234566"));
}

TEST(ClinicCode, DialogOkStoresOnlyAnAcceptableCode) {
    TempRoot root;
    ASSERT_TRUE(set_default_clinic_code("WXYZ"));
    const std::string kLength = "The Clinic Code must be either blank or exactly 4 characters long.";
    const std::string kPunctuation = "The Clinic Code not must contain spaces or punctuation.";
    struct Case {
        const char* typed;
        bool closes;
        std::string message;  // "" when none is shown
        const char* stored;   // the profile's code afterwards
    };
    const Case cases[] = {
        {"ab12", true, "", "ab12"},       // kept as typed
        {"ABC", false, kLength, "ab12"},  // the dialog stays open, nothing stored
        {"ABCDE", false, kLength, "ab12"},
        {"AB 1", false, kPunctuation, "ab12"},
        {"AB-1", false, kPunctuation, "ab12"},
        {"", true, "", ""},  // blank clears the code
        {"DEMO", true, "", "DEMO"},
    };
    for (const Case& c : cases) {
        ClinicCodeDialogRules rules;
        ScriptedUi u;
        EXPECT_EQ(rules.ok(c.typed, u), c.closes) << c.typed;
        if (c.message.empty()) {
            EXPECT_TRUE(u.shown.empty()) << c.typed;
        } else {
            ASSERT_EQ(u.shown.size(), 1u) << c.typed;
            EXPECT_EQ(u.shown[0].text, c.message);
            EXPECT_EQ(u.shown[0].icon, MsgIcon::Error);
        }
        EXPECT_EQ(get_default_clinic_code(), c.stored) << c.typed;
    }
    // The edit starts with the stored code.
    EXPECT_EQ(ClinicCodeDialogRules().initial_text(), "DEMO");
}

TEST(ClinicCode, DialogSaysSoWhenTheCodeCannotBeStored) {
    TempRoot root;
    // A profile cut short mid-line refuses every write.
    const std::string hive = platform::user_registry_dir() + "/HKCU.reg";
    std::filesystem::create_directories(platform::user_registry_dir());
    write_file(hive, "TORVANE REGISTRY 1\r\n\r\n[Software");
    ClinicCodeDialogRules rules;
    ScriptedUi u;
    EXPECT_FALSE(rules.ok("ABCD", u));
    ASSERT_EQ(u.shown.size(), 1u);
    EXPECT_EQ(u.shown[0].text, kClinicCodeNotStoredText);
    EXPECT_EQ(u.shown[0].icon, MsgIcon::Error);
}

TEST(ReadTransferName, LineEightOfThePatientFile) {
    TempRoot root;
    const std::string folder = root / "R.IMG";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(read_transfer_name(folder, ""), "");  // no PATIENT.TXT

    write_file(folder + "/PATIENT.TXT", patient_txt("ABCD1234566"));
    EXPECT_EQ(read_transfer_name(folder, ""), "ABCD1234566");
    EXPECT_EQ(read_transfer_name(folder, "ABCD"), "ABCD1234566");
    EXPECT_EQ(read_transfer_name(folder, "WXYZ"), "");

    // Through the profile's code.
    EXPECT_EQ(read_transfer_name(folder), "ABCD1234566");
    ASSERT_TRUE(set_default_clinic_code("WXYZ"));
    EXPECT_EQ(read_transfer_name(folder), "");

    // Only eight lines are needed; seven are not enough.
    write_file(folder + "/PATIENT.TXT", patient_txt("ABCD1234566", 8));
    EXPECT_EQ(read_transfer_name(folder, ""), "ABCD1234566");
    write_file(folder + "/PATIENT.TXT", patient_txt("ABCD1234566", 7));
    EXPECT_EQ(read_transfer_name(folder, ""), "");

    write_file(folder + "/PATIENT.TXT", patient_txt("ABCD1234567"));
    EXPECT_EQ(read_transfer_name(folder, ""), "");
    write_file(folder + "/PATIENT.TXT", patient_txt("--"));
    EXPECT_EQ(read_transfer_name(folder, ""), "");
}

TEST(ReadTransferName, LowerCaseFileNameAndLfLines) {
    TempRoot root;
    const std::string folder = root / "R.FUL";
    std::filesystem::create_directories(folder);
    std::string text = patient_txt("WXYZ0000000");
    std::string lf;
    for (char c : text)
        if (c != '\r') lf.push_back(c);
    write_file(folder + "/patient.txt", lf);
    EXPECT_EQ(read_transfer_name(folder, ""), "WXYZ0000000");
}

}  // namespace
}  // namespace tv
