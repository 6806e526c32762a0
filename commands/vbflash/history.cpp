/*
 * Appends the records of a run as JSON lines, and reads them back for a table. Append writes to
 * the descriptor that Open obtained, so Open must have succeeded first, while ReadHistory needs
 * only the folder. Both sides depend on the line end: Append closes each record with one, and
 * ReadHistory takes a last line without one as cut short. Fields are fetched through RecordText,
 * so a missing or oddly typed one reads as empty text instead of throwing.
 */
#include "commands/vbflash/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "commands/vbflash/json_output.h"
#include "platform/host/host_file_system.h"

namespace linuxpc {
namespace {

// Far beyond any history a machine gathers (a record is about 600 bytes), and a bound on what
// a read takes in.
constexpr std::uint64_t kHistoryLimit = std::uint64_t{16} * 1024 * 1024;
// A line longer than any record is none, and is not handed to the parser.
constexpr std::size_t kLineLimit = std::size_t{64} * 1024;

// A BIOS of a record ("before", "after") as the table shows it.
std::string BiosColumn(const host::Json& record, const char* key) {
  // The revision is shown if there is one, else the state: a blank EEPROM has a null revision,
  // which reads as empty, so the column says "blank".
  const auto found = record.find(key);
  if (found == record.end() || !found->is_object())
    return "-";
  const std::string revision = RecordText(*found, "revision");
  return revision.empty() ? RecordText(*found, "state") : revision;
}

// Pads to width and adds two spaces between columns. Longer text is not cut and pushes the rest of
// its row to the right; the width counts bytes.
std::string Column(std::string text, std::size_t width) {
  if (text.empty())
    text = "-";
  if (text.size() < width)
    text.append(width - text.size(), ' ');
  return text + "  ";
}

}  // namespace

std::string RecordText(const host::Json& record, const char* key) {
  // On a value that is not an object, find gives end(), so this holds for any JSON.
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

HistoryFile::~HistoryFile() {
  if (descriptor_ >= 0)
    ::close(descriptor_);
}

std::string HistoryFile::Open(const std::filesystem::path& folder) {
  path_ = folder / kHistoryFileName;
  // The file is opened by name relative to this descriptor, which is closed again whatever the
  // outcome. O_DIRECTORY makes the open fail on anything but a folder.
  const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0)
    return folder.string() + ": cannot open the folder of the history";
  std::string failure = host::OpenOwnFileToAppend(parent, folder, kHistoryFileName, descriptor_);
  ::close(parent);
  return failure;
}

std::string HistoryFile::Append(const std::vector<host::Json>& records) const {
  std::string lines;
  // A line a power loss cut short keeps to itself: the records begin on a line of their own.
  struct stat status {};
  // Starting from a line end means that an empty file, or a failed fstat or pread, adds no extra
  // one. After a torn tail such as {"card":"01 the new text starts with a line end.
  char last = '\n';
  if (::fstat(descriptor_, &status) == 0 && status.st_size > 0 &&
      ::pread(descriptor_, &last, 1, status.st_size - 1) == 1 && last != '\n') {
    lines += '\n';
  }
  for (const host::Json& record : records)
    lines += JsonText(record) + "\n";
  // A short write and a failed sync both count as failure, though some of the records may be in
  // the file by then.
  if (host::WriteHostFile(descriptor_, lines.data(), static_cast<std::uint32_t>(lines.size())) !=
          lines.size() ||
      !host::SyncHostFile(descriptor_)) {
    return path_.string() + ": the run's records could not be written";
  }
  return {};
}

HistoryRead ReadHistory(const std::filesystem::path& folder) {
  HistoryRead read;
  // Both records and failure stay empty here, which is how a caller sees a history not yet begun.
  if (!host::EntryExists(folder / kHistoryFileName))
    return read;
  const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) {
    read.failure = folder.string() + ": cannot open the folder of the history";
    return read;
  }
  std::vector<std::uint8_t> bytes;
  read.failure = host::ReadOwnFileAt(parent, folder, kHistoryFileName, kHistoryLimit, bytes);
  ::close(parent);
  if (!read.failure.empty())
    return read;
  const std::string text(bytes.begin(), bytes.end());
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // Without a line end the rest of the text is the line. The next start then lies past the end
    // of the text and the loop stops: for 10 bytes, end is 10 and start 11.
    const bool torn = end == std::string::npos;
    if (torn)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty())
      continue;
    // A line over the limit becomes a null value, which fails the object test below just as text
    // that does not parse.
    const host::Json record =
        line.size() <= kLineLimit ? host::Json::parse(line, nullptr, false) : host::Json();
    // A torn line that still parses is kept, and one that does not is passed over uncounted. Once
    // a later Append has ended that fragment with a line end, it counts as unreadable.
    if (record.is_object())
      read.records.push_back(record);
    else if (!torn)
      ++read.unreadableLines;
  }
  return read;
}

std::string HistoryTable(const std::vector<host::Json>& records) {
  // The widths here must match those of the rows below, or the headings no longer stand over their
  // columns.
  std::string table = Column("TIME (UTC)", 19) + Column("CARD", 7) + Column("IDENTITY", 9) +
                      Column("EEPROM", 6) + Column("BEFORE", 8) + Column("AFTER", 8) +
                      Column("STATUS", 10) + "OUTCOME\n";
  for (const host::Json& record : records) {
    std::string time = RecordText(record, "time");
    // YYYY-MM-DDTHH:MM:SSZ has 20 characters; taking 10 and 8 of them around a space gives the 19
    // of the column. A time in another form is shown as it stands.
    if (time.size() == 20 && time[10] == 'T')
      time = time.substr(0, 10) + " " + time.substr(11, 8);
    table += Column(time, 19) + Column(RecordText(record, "card"), 7) +
             Column(RecordText(record, "identity"), 9) + Column(RecordText(record, "eeprom"), 6) +
             Column(BiosColumn(record, "before"), 8) + Column(BiosColumn(record, "after"), 8) +
             Column(RecordText(record, "statusWord"), 10) + RecordText(record, "meaning") + "\n";
    const std::string archive = RecordText(record, "archive");
    const auto kept = record.find("backupKept");
    // The type is tested first because get<bool>() throws on a value that is not a boolean.
    const bool backupKept = kept != record.end() && kept->is_boolean() && kept->get<bool>();
    if (!archive.empty() || backupKept) {
      // The 21 spaces are the time column's 19 and its gap of 2, so the note starts under CARD.
      table += std::string(21, ' ') + (archive.empty() ? "" : "archive " + archive) +
               (!archive.empty() && backupKept ? "; " : "") + (backupKept ? "VBXXXXXX kept" : "") +
               "\n";
    }
  }
  return table;
}

}  // namespace linuxpc
