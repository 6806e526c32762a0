/*
 * Builds one JSON record for each card of a programming run, from what was noted before the run
 * and what the card loop left in control::cardOutcomes. The caller fills cards() before the
 * program runs; Finish then joins each entry to its outcome by the card's index. It must run after
 * the card loop, while the options, the image path and the files still stand as the run left them.
 * The content after the run is taken from bytes already in memory where the outcome proves them,
 * else read from the card.
 */
#include "commands/vbflash/run_records.h"

#include <cstdio>

#include "commands/vbflash/json_output.h"
#include "control/options.h"
#include "control/run_sequence.h"
#include "hw/card_discovery.h"
#include "image/backup_name.h"
#include "image/embedded_image.h"
#include "image/image_layout.h"
#include "platform/host/dos_names.h"
#include "platform/host/host_file_system.h"

namespace linuxpc {
namespace {

// VBXXXXXX is written over from its start without being cut: its bytes past an image's do not
// count, within a bound on what is read.
constexpr std::uint64_t kBackupReadLimit = std::uint64_t{4} * image::kImageSize;

// Whether VBXXXXXX, as the run leaves it, holds bytes as its first 131,072.
bool BackupHolds(const std::filesystem::path& currentFolder,
                 const std::vector<std::uint8_t>& bytes) {
  // A card that was not read has no bytes and fails here, so an empty copy never counts as kept.
  if (bytes.size() != image::kImageSize)
    return false;
  std::vector<std::uint8_t> backup;
  const auto path = host::HostPathOf(currentFolder, image::kBackupFileName);
  // The size test must come before the comparison, which reads as many bytes from backup as bytes
  // holds.
  return host::ReadRegularFile(path, kBackupReadLimit, false, backup).empty() &&
         backup.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), backup.begin());
}

// The image the program uploaded and verified against: the -f= file's first 131,072 bytes as
// they are now, or the image built in. Empty when the file cannot be read.
std::vector<std::uint8_t> UploadedImage(const std::filesystem::path& currentFolder) {
  if (!control::options.imageFromFile) {
    const auto& bytes = image::EmbeddedImage.bytes;
    return std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes));
  }
  std::vector<std::uint8_t> bytes;
  const auto path = host::HostPathOf(currentFolder, control::newImagePath);
  // A file that has become unreadable or too short since the upload gives an empty result; Finish
  // then reads the card instead.
  if (!host::ReadRegularFile(path, kBackupReadLimit, true, bytes).empty() ||
      bytes.size() < image::kImageSize) {
    return {};
  }
  // Bytes past the image's size were not uploaded and must not enter the record.
  bytes.resize(image::kImageSize);
  return bytes;
}

// A restored old BIOS is tested first: the card then holds its former content, whatever the status
// says, and the new one must not be called installed.
std::string Meaning(const control::CardOutcome& outcome, bool restore) {
  if (outcome.oldBiosRestored)
    return StatusMeaning(outcome.status) + " The old BIOS was written back and verified.";
  if (outcome.status != 0)
    return StatusMeaning(outcome.status);
  return restore ? "the archived BIOS installed and verified"
                 : "the new BIOS installed and verified";
}

}  // namespace

std::string RecordTimeOf(std::time_t time) {
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

const std::vector<host::Json>& RunRecords::Finish(const std::filesystem::path& currentFolder) {
  // Finish can be called before a reboot and again at the program's end; the second call gets the
  // same records and appends nothing.
  if (finished_)
    return records_;
  finished_ = true;
  // Bytes given through SetImageBytes win; only without them is the image fetched again.
  if (imageBytes_.empty())
    imageBytes_ = UploadedImage(currentFolder);
  // A run that ended before its card loop (no image, no card found) treated no card.
  bool anyTreated = false;
  for (const CardBefore& before : cards_)
    anyTreated = anyTreated || control::cardOutcomes[before.card.index].treated;
  for (const CardBefore& before : cards_) {
    const control::CardOutcome& outcome = control::cardOutcomes[before.card.index];
    // CardJson puts the content it was given under "bios"; here that is the content before the
    // run, so it moves to "before".
    host::Json record = CardJson(before.card, before.driver, &before.read);
    record["time"] = RecordTimeOf(start_);
    record["job"] = restore_ ? "restore" : "program";
    record["image"] = image_.empty() ? host::Json() : host::Json(image_);
    record["before"] = record["bios"];
    record.erase("bios");
    record["after"] = nullptr;
    // Status 0 is not enough: after a write-back the card holds the old BIOS, not the image.
    const bool verified = outcome.status == 0 && !outcome.oldBiosRestored;
    // With -e the card may have been erased before the user declined, so the earlier copy no
    // longer proves its content.
    const bool untouched = outcome.status == ui::kUserDeclined && !control::options.eraseFirst;
    if (outcome.treated && verified && !imageBytes_.empty()) {
      record["after"] = BiosJson(imageBytes_);
    } else if (outcome.treated && untouched && !before.read.bytes.empty()) {
      record["after"] = BiosJson(before.read.bytes);
    } else if (before.driver.empty() && outcome.treated) {
      // Reached for failed uploads and also where the bytes for the cases above are missing. A
      // card held by a driver is not read, and a failed read leaves "after" null.
      const EepromRead after = ReadEepromOnce(before.card);
      if (after.failure.empty())
        record["after"] = BiosJson(after.bytes);
    }
    if (outcome.treated) {
      record["status"] = outcome.status;
      record["statusWord"] = StatusWordText(outcome.status);
      record["meaning"] = Meaning(outcome, restore_);
    } else if (!anyTreated && control::everyStatus != 0) {
      record["status"] = control::everyStatus;
      record["statusWord"] = StatusWordText(control::everyStatus);
      record["meaning"] = "the run ended before the card: " + StatusMeaning(control::everyStatus);
    } else {
      record["status"] = nullptr;
      record["statusWord"] = nullptr;
      record["meaning"] = "not treated: the run ended before the card";
    }
    record["archive"] = before.archiveFile.empty() ? host::Json() : host::Json(before.archiveFile);
    record["backupKept"] = BackupHolds(currentFolder, before.read.bytes);
    records_.push_back(std::move(record));
  }
  return records_;
}

}  // namespace linuxpc
