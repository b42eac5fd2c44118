// What the intake's source files share and nothing outside tolbex/intake/ uses: the texts several
// of them show, the windows' hooks, and the steps that cross from one concern to another (the
// card's fate told beside a kept read, a read delivered by the card intake and by the kept reads).
#pragma once
#include <cstdint>
#include <string>

#include "tolbex/intake/intake.h"

namespace tv::intake_internal {

inline constexpr const char* kCopyFailedText =
    "The files for the Ostrabel recording could not be copied.\nThe disk may be full, or you may not have write "
    "access to it.";
inline constexpr const char* kStoreErrorCaption = "Error While Storing Ostrabel recording";
inline constexpr const char* kNoChannelText = "There is no ECG data for channel 1.";
inline constexpr const char* kBadSummaryText = "The Ostrabel CF's Patient Details File (\"%s\") is not valid.";
// The largest card text file that is read; what the card program writes is a few lines.
inline constexpr std::uint64_t kMaxCardTextBytes = 64u << 10;

// The hooks the windows' library set; empty ones where no window can be shown.
IntakeWindowing& windowing();

// Whether the read record at `path` tells of a complete read, and what became of the card.
bool read_record_complete(const std::string& path, std::string* card = nullptr);

// What became of the card in a sentence for the operator, from the read record kept beside a read.
std::string card_fate_text(const IntakeFolder& work);

// Delivers the complete read in `work`: compressed, or into the archive as the card program wrote
// it. The folder goes once the recording has arrived; otherwise the operator is told where it is
// kept and what became of the card.
void deliver_read(IntakeFolder& work, const PatientDetails& details, bool twelve_lead, IntakeDestination destination,
                  const MailServices& mail, const std::string& archive, bool damage_accepted = false);

}  // namespace tv::intake_internal
