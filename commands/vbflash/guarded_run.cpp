/*
 * Reads and archives the cards before a programming run and writes the run's records to the
 * history after it. For a restore, ChooseRestore comes first and picks the image; Keep then opens
 * the archive if that is still to do, reads the cards not read yet and archives them, and Finish
 * closes the run. RunRecords carries what was read from one step to the next. The steps before the
 * program return an empty string to go on, or the reason to stop.
 */
#include "commands/vbflash/guarded_run.h"

#include <unistd.h>

#include "commands/vbflash/image_identity.h"
#include "commands/vbflash/restore.h"
#include "hw/card_discovery.h"

namespace linuxpc {
namespace {

// How to go on when the archive cannot keep its copy.
constexpr const char* kArchiveWayOut =
    "nothing was written to any card; give --archive=DIR for a folder where it can be kept, or "
    "--no-archive to program without the copy (at your own risk)";

std::string CardName(const SurveyedCard& card) {
  return CardAddressText(card.address);
}

}  // namespace

std::filesystem::path ArchiveFolderOf(const LongOptions& options,
                                      const std::filesystem::path& currentFolder,
                                      const std::filesystem::path& stateFolder) {
  if (options.archivePath.empty())
    return stateFolder / kArchiveFolderName;
  std::filesystem::path folder = (currentFolder / options.archivePath).lexically_normal();
  // A path given as "saved/" keeps its trailing slash when normalized and then has an empty last
  // name. Dropping it matters because the history goes in the folder's parent, which would
  // otherwise come out as the archive folder itself.
  if (folder.filename().empty())
    folder = folder.parent_path();
  return folder;
}

GuardedRun::GuardedRun(LinuxPlatform& platform, const LongOptions& options, std::string image)
    : platform_(platform),
      options_(options),
      runRecords_(std::time(nullptr), std::move(image), options.restore) {}

GuardedRun::~GuardedRun() {
  // The descriptor must stay open while the program runs, as its -f= argument names the image
  // through it. This object therefore has to outlive the program's run.
  if (imageDescriptor_ >= 0)
    ::close(imageDescriptor_);
}

std::filesystem::path GuardedRun::historyPath() const {
  return history_.open() ? history_.path() : std::filesystem::path();
}

std::string GuardedRun::OpenArchive() {
  // ChooseRestore and Keep both call this, so the second call finds the archive there and does
  // nothing. With --no-archive neither the archive nor the history is opened.
  if (options_.noArchive || archive_ != nullptr)
    return {};
  const std::filesystem::path folder =
      ArchiveFolderOf(options_, platform_.currentFolder(), platform_.stateFolder());
  archive_ = std::make_unique<Archive>();
  // Missing parents are made only for the default folder, not for one the user named.
  std::string failure = archive_->Open(folder, options_.archivePath.empty());
  if (failure.empty())
    failure = history_.Open(folder.parent_path());
  if (failure.empty())
    return {};
  return "the archive cannot keep the cards' BIOSes: " + failure + "; " + kArchiveWayOut;
}

std::string GuardedRun::ReadCard(const SurveyedCard& card) {
  // A card is read once per run: the one ChooseRestore has read is not read again by Keep.
  for (const CardBefore& before : runRecords_.cards()) {
    if (before.card.index == card.index)
      return {};
  }
  CardBefore before{card, platform_.DriverOf(card.address), {}, {}};
  // A card held by a driver is not read, but it still gets an entry, with no bytes, so that it has
  // its place in the records.
  if (before.driver.empty()) {
    before.read = ReadEepromTwice(card, true);
    // A card the kernel gives no window is one the program cannot write either.
    if (!before.read.failure.empty() && before.read.mapped)
      return before.read.failure + "; the run stops before anything is written";
  }
  runRecords_.cards().push_back(std::move(before));
  return {};
}

std::string GuardedRun::ChooseRestore(const std::vector<SurveyedCard>& cards,
                                      std::vector<std::string>& arguments) {
  if (cards.empty())
    return "no supported adapter found";
  if (cards.size() > 1) {
    return std::to_string(cards.size()) +
           " adapters found: choose the one to restore with --card=BB:DD.F (see vbflash --list)";
  }
  std::string failure = OpenArchive();
  if (failure.empty())
    failure = ReadCard(cards[0]);
  if (!failure.empty())
    return failure;
  const CardBefore& before = runRecords_.cards()[0];
  // ReadCard lets a card without a window pass, because a programming run can go on without it. A
  // restore has only this card, so it stops here.
  if (!before.read.failure.empty())
    return before.read.failure + "; nothing restored";
  const ArchiveName cardName =
      CardPartOfName(before.card.address, hw::GetCardRecord(before.card.index).pciId);
  RestoreChoice choice;
  if (!options_.restorePath.empty()) {
    choice = NamedImage(platform_.currentFolder(), options_.restorePath, cardName);
  } else {
    // The card's present bytes go along so that the choice can be an image other than the one it
    // already holds. The history is read from the archive's parent folder, where OpenArchive opens
    // it.
    choice = NewestOtherImage(*archive_, ReadHistory(archive_->folder().parent_path()).records,
                              cardName, before.read.bytes);
  }
  if (!choice.failure.empty())
    return CardName(before.card) + ": " + choice.failure + "; nothing restored";
  // From here on this object owns the descriptor and closes it in its destructor.
  imageDescriptor_ = choice.descriptor;
  restoredCard_ = before.card.address;
  platform_.SayLine("vbflash: " + CardName(before.card) + " holds " +
                    HeldText(IdentityOfImage(before.read.bytes)) + "; it gets back " +
                    HeldText(IdentityOfImage(choice.bytes)) + ", archived " +
                    ShownTime(choice.name.time) + " (" + choice.fileName + ")");
  runRecords_.SetImage(choice.fileName);
  runRecords_.SetImageBytes(choice.bytes);
  // The program reads what was checked, through the descriptor: the name could be made to name
  // another file meanwhile, and a long archive path would not fit the program's 80 characters.
  arguments.emplace_back("-o");
  arguments.push_back("-f=/proc/self/fd/" + std::to_string(imageDescriptor_));
  return {};
}

std::string GuardedRun::Keep(const std::vector<SurveyedCard>& cards) {
  std::string failure = OpenArchive();
  // The cards are all read before KeepCards archives the first one, and the first failure ends the
  // loop. They are read with --no-archive too, for the records.
  for (std::size_t i = 0; failure.empty() && i < cards.size(); ++i)
    failure = ReadCard(cards[i]);
  if (!failure.empty() || options_.noArchive)
    return failure;
  return KeepCards();
}

std::string GuardedRun::KeepCards() {
  for (CardBefore& before : runRecords_.cards()) {
    if (before.read.bytes.empty() ||
        IdentityOfImage(before.read.bytes).state == ImageIdentity::State::kBlank) {
      continue;  // nothing read, or nothing on the card to keep
    }
    // The time is the start of the run, not of the read, so the files kept for several cards in
    // one run bear the same time.
    const ArchiveName name = NameOf(before.card.address, hw::GetCardRecord(before.card.index).pciId,
                                    before.read.id, before.read.bytes, runRecords_.start());
    const std::string failure = archive_->Keep(name, before.read.bytes, before.archiveFile);
    if (!failure.empty()) {
      // Keep may have filled in a name before it failed; it is cleared so that the record does not
      // point to a copy that was not kept.
      before.archiveFile.clear();
      return "the archive cannot keep the BIOS of " + CardName(before.card) + ": " + failure +
             "; " + kArchiveWayOut;
    }
  }
  return {};
}

void GuardedRun::Finish() {
  if (finished_)
    return;
  // Set before the work, so a second call, such as one at the program's end after a reboot was
  // asked for, adds no second set of records.
  finished_ = true;
  // The records are made even when no history is open, since records() hands them out as well.
  records_ = runRecords_.Finish(platform_.currentFolder());
  if (!history_.open() || records_.empty())
    return;
  // The cards have been dealt with by now, so a history that cannot be written is only reported
  // and does not change the outcome.
  const std::string failure = history_.Append(records_);
  if (!failure.empty())
    platform_.SayLine("vbflash: " + failure);
}

}  // namespace linuxpc
