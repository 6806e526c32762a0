#include "platform/sim/flash_chip.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sim {
namespace {

constexpr std::uint8_t kUnlockFirstByte = 0xAA;
constexpr std::uint8_t kUnlockSecondByte = 0x55;
constexpr std::uint8_t kIdentifierCommand = 0x90;
constexpr std::uint8_t kResetCommand = 0xF0;
constexpr std::uint8_t kEraseSetupCommand = 0x80;
constexpr std::uint8_t kChipEraseCommand = 0x10;
constexpr std::uint8_t kBlockEraseCommand = 0x30;
constexpr std::uint8_t kProtectionOffCommand = 0x20;
constexpr std::uint8_t kProgramCommand = 0xA0;

constexpr std::uint8_t kDq7 = 0x80;
constexpr std::uint8_t kDq6 = 0x40;
constexpr std::uint8_t kDq5 = 0x20;

// Suppresses the power-loss hook while the machine looks at the array from outside the
// program's run (saving the image), so that no fault fires twice.
class HookSuppression {
 public:
  explicit HookSuppression(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~HookSuppression() { flag_ = saved_; }
  HookSuppression(const HookSuppression&) = delete;
  HookSuppression& operator=(const HookSuppression&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

const FlashVariant* FindFlashVariant(std::string_view name) {
  for (const auto& variant : kFlashVariants) {
    if (variant.name.size() != name.size())
      continue;
    if (std::equal(name.begin(), name.end(), variant.name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &variant;
    }
  }
  return nullptr;
}

FlashChip::FlashChip(const FlashVariant& variant, const Clock& clock)
    : variant_(variant),
      clock_(clock),
      array_(kFlashSize, 0xFF),
      dataProtected_(variant.protection == DataProtection::kAlways) {}

void FlashChip::AdvanceTo(std::uint64_t now) {
  if (phase_ == Phase::kLoading && now - lastLoadNs_ > variant_.loadWindowNs) {
    StartPageWrite(lastLoadNs_ + variant_.loadWindowNs);
  }
  if (phase_ == Phase::kBusy && now >= opEndNs_)
    Finish();
}

void FlashChip::Sync() {
  AdvanceTo(clock_.Now());
}

void FlashChip::Settle() {
  HookSuppression suppress(hooksSuppressed_);
  Sync();
  if (phase_ == Phase::kLoading)
    StartPageWrite(clock_.Now());
  if (phase_ == Phase::kBusy)
    Finish();
}

void FlashChip::PowerLoss() {
  {
    // What had finished by now stays; what was still running is lost.
    HookSuppression suppress(hooksSuppressed_);
    Sync();
  }
  ResetState();
}

void FlashChip::ResetState() {
  phase_ = Phase::kIdle;
  cycle_ = 0;
  programArmed_ = false;
  idMode_ = false;
  loaded_.reset();
}

const std::vector<std::uint8_t>& FlashChip::Contents() {
  HookSuppression suppress(hooksSuppressed_);
  Sync();
  return array_;
}

void FlashChip::SetContents(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kFlashSize)
    throw std::invalid_argument("flash image must be 128 KB");
  std::copy(bytes.begin(), bytes.end(), array_.begin());
  ResetState();
}

bool FlashChip::Busy() {
  Sync();
  return phase_ == Phase::kLoading || phase_ == Phase::kBusy;
}

bool FlashChip::IgnoresCommands() {
  if (variant_.method == ProgramMethod::kNone)
    return true;
  if (!faults_.writeProtect)
    return false;
  if (!faults_.writeProtectFired) {
    faults_.writeProtectFired = true;
    if (listener_ != nullptr)
      listener_->FlashFaultFired("write-protect", 0);
  }
  return true;
}

std::uint8_t FlashChip::Read(std::uint32_t offset) {
  offset &= kFlashSize - 1;
  Sync();
  // A read ends the byte loads at once: the write starts with what has been loaded.
  if (phase_ == Phase::kLoading)
    StartPageWrite(clock_.Now());
  if (phase_ == Phase::kBusy || phase_ == Phase::kFailed)
    return StatusRead();
  // The command bytes of a page-write part are byte-load cycles too; a read ends them.
  if (variant_.method == ProgramMethod::kPageWrite && cycle_ != 0)
    BreakSequence();
  if (idMode_)
    return IdentifierRead(offset);
  return ArrayRead(offset);
}

void FlashChip::Write(std::uint32_t offset, std::uint8_t value) {
  offset &= kFlashSize - 1;
  Sync();
  if (IgnoresCommands())
    return;
  const std::uint64_t now = clock_.Now();
  switch (phase_) {
    case Phase::kBusy:
      return;  // the embedded algorithm owns the part until it ends
    case Phase::kLoading:
      LoadByte(offset, value, now);
      return;
    case Phase::kFailed:
      // A page-write part gives up on its own and takes the next store as a new cycle; a
      // byte-program part shows the failure until it is reset (Decode allows only that).
      if (variant_.method == ProgramMethod::kPageWrite)
        phase_ = Phase::kIdle;
      break;
    case Phase::kIdle:
      break;
  }
  Decode(offset, value);
}

void FlashChip::Decode(std::uint32_t offset, std::uint8_t value) {
  const std::uint64_t now = clock_.Now();
  const std::uint32_t decoded = offset & variant_.commandMask;
  const bool atFirst = decoded == variant_.unlockFirst;
  const bool atSecond = decoded == variant_.unlockSecond;
  if (variant_.method == ProgramMethod::kPageWrite && cycle_ != 0 &&
      now - lastCycleNs_ > variant_.loadWindowNs) {
    cycle_ = 0;  // the sequence's byte-load window closed before this store
  }
  lastCycleNs_ = now;

  if (programArmed_) {
    programArmed_ = false;
    ProgramByte(offset, value, now);
    return;
  }
  if (variant_.singleReset && value == kResetCommand) {
    ResetToReadMode();
    return;
  }
  switch (cycle_) {
    case 0:
      if (value == kUnlockFirstByte && atFirst) {
        cycle_ = 1;
        return;
      }
      // A plain store writes only into an unprotected page-write part, as a first load.
      if (variant_.method == ProgramMethod::kPageWrite && !dataProtected_ && !idMode_ &&
          phase_ == Phase::kIdle) {
        BeginLoading(now);
        LoadByte(offset, value, now);
      }
      return;
    case 1:
      if (value == kUnlockSecondByte && atSecond) {
        cycle_ = 2;
        return;
      }
      break;
    case 2:
      if (!atFirst)
        break;
      if (value == kResetCommand) {
        ResetToReadMode();
        return;
      }
      if (phase_ == Phase::kFailed)
        break;  // only a reset clears a failed operation
      if (value == kIdentifierCommand) {
        EnterIdMode();
        return;
      }
      if (idMode_)
        break;  // identifier mode takes no program or erase command
      if (value == kProgramCommand) {
        cycle_ = 0;
        if (variant_.method == ProgramMethod::kPageWrite) {
          if (variant_.protection != DataProtection::kNone)
            dataProtected_ = true;
          BeginLoading(now);
        } else {
          programArmed_ = true;
        }
        return;
      }
      if (value == kEraseSetupCommand) {
        cycle_ = 3;
        return;
      }
      break;
    case 3:
      if (value == kUnlockFirstByte && atFirst) {
        cycle_ = 4;
        return;
      }
      break;
    case 4:
      if (value == kUnlockSecondByte && atSecond) {
        cycle_ = 5;
        return;
      }
      break;
    case 5:
      if (atFirst && value == kChipEraseCommand) {
        cycle_ = 0;
        StartChipErase(now);
        return;
      }
      // The block is chosen by the address of this store, not by the command decoder.
      if (value == kBlockEraseCommand && variant_.blockSize != 0) {
        cycle_ = 0;
        StartBlockErase(offset, now);
        return;
      }
      if (atFirst && value == kProtectionOffCommand && variant_.sdpDisableCommand) {
        cycle_ = 0;
        dataProtected_ = false;
        return;
      }
      break;
    default:
      break;
  }
  BreakSequence();
}

void FlashChip::BreakSequence() {
  cycle_ = 0;
  programArmed_ = false;
}

void FlashChip::EnterIdMode() {
  cycle_ = 0;
  idMode_ = true;
  Report(FlashOp::kIdMode, 0, 0, true);
}

void FlashChip::ResetToReadMode() {
  BreakSequence();
  idMode_ = false;
  if (phase_ == Phase::kFailed)
    phase_ = Phase::kIdle;
  Report(FlashOp::kReadMode, 0, 0, true);
}

void FlashChip::BeginLoading(std::uint64_t now) {
  phase_ = Phase::kLoading;
  loaded_.reset();
  lastLoadNs_ = now;
  lastLoadValue_ = 0xFF;
}

void FlashChip::LoadByte(std::uint32_t offset, std::uint8_t value, std::uint64_t now) {
  const std::uint32_t sector = offset & ~(kFlashSectorSize - 1);
  if (loaded_.none()) {
    loadSector_ = sector;
  } else if (sector != loadSector_) {
    // The sector address is latched by the first load; a load elsewhere ends the loads and
    // is itself lost, as the part is then busy with its write.
    StartPageWrite(now);
    return;
  }
  const std::uint32_t index = offset & (kFlashSectorSize - 1);
  loadData_[index] = value;
  loaded_.set(index);
  lastLoadNs_ = now;
  lastLoadValue_ = value;
}

bool FlashChip::TakePageFail(std::uint32_t first, std::uint32_t size) {
  for (auto& fail : faults_.pageFails) {
    if (fail.offset < first || fail.offset - first >= size || fail.times == 0)
      continue;
    if (fail.times > 0)
      --fail.times;
    if (listener_ != nullptr)
      listener_->FlashFaultFired("page-fail", fail.offset);
    return true;
  }
  return false;
}

void FlashChip::CallBeforeProgram(std::uint32_t offset) {
  if (!hooksSuppressed_ && faults_.beforeProgram)
    faults_.beforeProgram(offset);
}

void FlashChip::StartPageWrite(std::uint64_t start) {
  // Idle first: should the hook throw, the loads are simply lost.
  phase_ = Phase::kIdle;
  if (loaded_.none())
    return;  // the window closed with nothing loaded: nothing to write
  CallBeforeProgram(loadSector_);
  pending_ = Pending::kPage;
  opOffset_ = loadSector_;
  opFails_ = TakePageFail(loadSector_, kFlashSectorSize);
  statusDq7_ = static_cast<std::uint8_t>(~lastLoadValue_ & kDq7);
  opEndNs_ = start + (opFails_ ? variant_.programLimitNs : variant_.programNs);
  phase_ = Phase::kBusy;
  ++programsBegun_;
  Report(FlashOp::kProgram, loadSector_, static_cast<std::uint32_t>(loaded_.count()), !opFails_);
}

void FlashChip::ProgramByte(std::uint32_t offset, std::uint8_t value, std::uint64_t now) {
  CallBeforeProgram(offset);
  pending_ = Pending::kByte;
  opOffset_ = offset;
  const bool injected = TakePageFail(offset, 1);
  // Programming only clears bits: asked to raise a 0, the algorithm never verifies and gives
  // up at its time limit, the bits it could clear cleared.
  const bool raisesBit = (array_[offset] & value) != value;
  opFails_ = injected || raisesBit;
  opValue_ = injected ? 0xFF : value;  // an injected failure leaves the byte as it was
  statusDq7_ = static_cast<std::uint8_t>(~value & kDq7);
  opEndNs_ = now + (opFails_ ? variant_.programLimitNs : variant_.programNs);
  phase_ = Phase::kBusy;
  ++programsBegun_;
  Report(FlashOp::kProgram, offset, 1, !opFails_);
}

void FlashChip::StartChipErase(std::uint64_t now) {
  pending_ = Pending::kErase;
  opOffset_ = 0;
  opFails_ = false;
  statusDq7_ = 0;  // an erase polls for the 1 of the erased state
  opEndNs_ = now + variant_.chipEraseNs;
  phase_ = Phase::kBusy;
  Report(FlashOp::kErase, 0, kFlashSize, true);
}

void FlashChip::StartBlockErase(std::uint32_t offset, std::uint64_t now) {
  pending_ = Pending::kBlockErase;
  opOffset_ = offset & ~(variant_.blockSize - 1);
  opFails_ = false;
  statusDq7_ = 0;
  opEndNs_ = now + variant_.blockEraseNs;
  phase_ = Phase::kBusy;
  Report(FlashOp::kErase, opOffset_, variant_.blockSize, true);
}

void FlashChip::Finish() {
  switch (pending_) {
    case Pending::kPage:
      // The sector is erased and rewritten in one cycle: bytes not loaded read 0xFF, and a
      // failed cycle leaves the sector erased.
      for (std::uint32_t i = 0; i < kFlashSectorSize; ++i) {
        array_[opOffset_ + i] = (!opFails_ && loaded_[i]) ? loadData_[i] : 0xFF;
      }
      break;
    case Pending::kByte:
      array_[opOffset_] &= opValue_;
      break;
    case Pending::kErase:
      std::fill(array_.begin(), array_.end(), 0xFF);
      break;
    case Pending::kBlockErase:
      std::fill_n(array_.begin() + opOffset_, variant_.blockSize, 0xFF);
      break;
  }
  phase_ = opFails_ ? Phase::kFailed : Phase::kIdle;
}

std::uint8_t FlashChip::StatusRead() {
  std::uint8_t status = statusDq7_;
  if (toggle_)
    status |= kDq6;
  toggle_ = !toggle_;
  if (phase_ == Phase::kFailed)
    status |= kDq5;
  return status;
}

std::uint8_t FlashChip::IdentifierRead(std::uint32_t offset) const {
  if (variant_.method == ProgramMethod::kByteProgram) {
    // A1-A0 select: manufacturer, device, then the protection state of the block (none).
    switch (offset & 3) {
      case 0:
        return variant_.manufacturer;
      case 1:
        return variant_.device;
      default:
        return 0x00;
    }
  }
  return (offset & 1) != 0 ? variant_.device : variant_.manufacturer;  // only A0 decoded
}

std::uint8_t FlashChip::ArrayRead(std::uint32_t offset) {
  for (auto& stuck : faults_.stuckBytes) {
    if (stuck.offset != offset)
      continue;
    if (!stuck.fired && stuck.value != array_[offset]) {
      stuck.fired = true;
      if (listener_ != nullptr)
        listener_->FlashFaultFired("stuck", offset);
    }
    return stuck.value;
  }
  return array_[offset];
}

void FlashChip::Report(FlashOp op, std::uint32_t offset, std::uint32_t bytes, bool ok) {
  if (listener_ != nullptr)
    listener_->FlashOperationBegan({op, offset, bytes, ok});
}

}  // namespace sim
