// A 128 KB JEDEC-style flash EEPROM as its datasheets describe it: a command decoder fed by
// single byte stores (the unlock pair, a command byte, its data), an identifier mode, and
// embedded operations (page write, byte program, chip erase) that run on the virtual clock.
// While one runs, every read returns status: DQ7 the complement of the bit being written
// (0 during an erase), DQ6 toggling on each read, and on a part with the error bit DQ5 once a
// failing operation has given up.
// The parts differ only by their FlashVariant.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/flash_variants.h"

namespace sim {

constexpr std::uint32_t kFlashSize = 0x20000;
constexpr std::uint32_t kFlashSectorSize = 128;

enum class FlashOp : std::uint8_t { kIdMode, kReadMode, kErase, kProgram };

// One thing the part did: a mode change, or an embedded operation as it begins, with the
// outcome it is going to have.
struct FlashOperation {
  FlashOp op;
  std::uint32_t offset;
  std::uint32_t bytes;
  bool ok;
};

// The board the part sits on hears of its operations and of the faults that fired.
class FlashListener {
 public:
  virtual ~FlashListener() = default;
  virtual void FlashOperationBegan(const FlashOperation& operation) = 0;
  virtual void FlashFaultFired(const char* kind, std::uint32_t offset) = 0;
};

// Faults that a test or a --fault= option gives the part.
struct FlashFaults {
  // Programming the page holding this offset (the byte itself, on a byte-program part) fails.
  // A page write ends in its normal time, the poll then shows it finished, and the sector
  // reads erased. A byte program runs to the part's time limit, then shows DQ5 with DQ7
  // still the complement until the reset command, and leaves the byte as it was.
  struct PageFail {
    std::uint32_t offset;
    int times;  // how many programs fail; negative: every one
  };
  // The byte at this offset always reads this value in read mode.
  struct StuckByte {
    std::uint32_t offset;
    std::uint8_t value;
    bool fired = false;
  };
  std::vector<PageFail> pageFails;
  std::vector<StuckByte> stuckBytes;
  // How many chip or block erases fail (negative: every one). A failed erase ends in its
  // normal time and leaves the array as it was; a part with DQ5 then shows DQ5 with DQ7 0
  // and DQ6 toggling until the reset command.
  int eraseFails = 0;
  // The part takes no command at all, as with its write enable off: it reads its array.
  bool writeProtect = false;
  bool writeProtectFired = false;
  // Called as a program operation is about to begin, with its offset. It may throw (a power
  // loss): the operation then never began and the array keeps what it held.
  std::function<void(std::uint32_t offset)> beforeProgram;
};

class FlashChip {
 public:
  FlashChip(const FlashVariant& variant, const Clock& clock);

  const FlashVariant& variant() const { return variant_; }
  void SetListener(FlashListener* listener) { listener_ = listener; }
  FlashFaults& faults() { return faults_; }

  std::uint8_t Read(std::uint32_t offset);
  void Write(std::uint32_t offset, std::uint8_t value);

  // Brings the part up to the clock's time: a closed load window starts its write, finished
  // operations take effect. Every access does this first.
  void Sync();
  // Lets every operation in progress run to its end, as when the machine stays powered after
  // the program has ended.
  void Settle();
  // The power went: an operation in progress is lost and the array keeps what it held.
  void PowerLoss();

  // The array as it stands now (finished operations applied).
  const std::vector<std::uint8_t>& Contents();
  // Replaces the array (kFlashSize bytes) and puts the part in read mode.
  void SetContents(std::span<const std::uint8_t> bytes);

  bool Busy();
  bool InIdentifierMode() const { return idMode_; }
  // The software data protection: on or off, kept by the part across power cycles. Setting it
  // restores a state saved earlier; a part whose protection cannot change keeps its own.
  bool DataProtected() const { return dataProtected_; }
  void SetDataProtected(bool on);
  std::uint64_t ProgramsBegun() const { return programsBegun_; }

 private:
  // How far the command sequence of the stores so far has come.
  enum class Sequence : std::uint8_t {
    kNone,           // the next store may begin a sequence
    kUnlocked,       // AA at the first unlock address
    kCommand,        // AA 55: the command byte comes next, at the first unlock address
    kEraseSetup,     // AA 55 80: a second unlock pair follows
    kEraseUnlocked,  // AA 55 80 AA
    kEraseCommand,   // AA 55 80 AA 55: an erase (or protection-off) command comes next
    kProgramData,    // AA 55 A0 on a byte-program part: the next store is the byte to program
  };
  // What the part is doing.
  enum class Phase : std::uint8_t { kIdle, kLoading, kBusy, kFailed };
  // The embedded operation that is running (or has failed).
  enum class Operation : std::uint8_t { kPageWrite, kByteProgram, kChipErase, kBlockErase };

  // One store as the command decoder sees it.
  struct Store {
    std::uint32_t offset;
    std::uint8_t value;
    bool atFirst;   // at the first unlock address
    bool atSecond;  // at the second unlock address
    std::uint64_t now;
  };
  // A state's answer to a store: false breaks the sequence.
  using StateStep = bool (FlashChip::*)(const Store& store);
  static const StateStep kStateSteps[];

  void ResetState();  // read mode, no sequence, no operation
  void Decode(std::uint32_t offset, std::uint8_t value);
  bool OnNone(const Store& store);
  bool OnUnlocked(const Store& store);
  bool OnEraseSetup(const Store& store);
  bool OnEraseUnlocked(const Store& store);
  bool OnProgramData(const Store& store);
  // The kCommand and kEraseCommand states: a command byte at the first unlock address.
  bool OnCommandByte(const Store& store);
  bool AcceptProgramCommand(const Store& store);
  bool AcceptEraseSetup(const Store& store);
  bool AcceptChipErase(const Store& store);
  bool AcceptBlockErase(const Store& store);
  bool AcceptProtectionOff(const Store& store);
  bool AcceptIdentifierMode(const Store& store);
  bool AcceptReset(const Store& store);
  // The one path for a store that does not continue the sequence.
  void BreakSequence();
  void EnterIdMode();
  void ResetToReadMode();
  void BeginLoading(std::uint64_t now);
  void LoadByte(std::uint32_t offset, std::uint8_t value, std::uint64_t now);
  void StartPageWrite(std::uint64_t start);
  void ProgramByte(std::uint32_t offset, std::uint8_t value, std::uint64_t now);
  void StartChipErase(std::uint64_t now);
  void StartBlockErase(std::uint32_t offset, std::uint64_t now);
  // How long the embedded operation runs: a failing one on a part with DQ5 to its limit.
  std::uint64_t OperationNs(bool fails) const;
  void Finish();  // the running operation takes effect
  void FinishPageWrite();
  void FinishByteProgram();
  void FinishChipErase();
  void FinishBlockErase();
  void AdvanceTo(std::uint64_t now);
  bool TakePageFail(std::uint32_t first, std::uint32_t size);
  bool TakeEraseFail(std::uint32_t offset);
  void CallBeforeProgram(std::uint32_t offset);
  std::uint8_t StatusRead();
  std::uint8_t IdentifierRead(std::uint32_t offset) const;
  std::uint8_t ArrayRead(std::uint32_t offset);
  void Report(FlashOp op, std::uint32_t offset, std::uint32_t bytes, bool ok);
  bool IgnoresCommands();

  const FlashVariant& variant_;
  const Clock& clock_;
  FlashListener* listener_ = nullptr;
  FlashFaults faults_;
  std::vector<std::uint8_t> array_;

  // Command decoder.
  Sequence sequence_ = Sequence::kNone;
  std::uint64_t lastCycleNs_ = 0;
  bool idMode_ = false;
  bool dataProtected_ = false;

  Phase phase_ = Phase::kIdle;
  // Page load in progress.
  std::uint32_t loadSector_ = 0;
  std::array<std::uint8_t, kFlashSectorSize> loadData_{};
  std::bitset<kFlashSectorSize> loaded_;
  std::uint64_t lastLoadNs_ = 0;
  std::uint8_t lastLoadValue_ = 0xFF;
  // Embedded operation in progress (or failed).
  Operation operation_ = Operation::kPageWrite;
  std::uint32_t opOffset_ = 0;
  std::uint8_t opValue_ = 0;
  bool opFails_ = false;
  std::uint64_t opEndNs_ = 0;
  std::uint8_t statusDq7_ = 0;
  bool toggle_ = false;
  bool hooksSuppressed_ = false;
  std::uint64_t programsBegun_ = 0;
};

}  // namespace sim
