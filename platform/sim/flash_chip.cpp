#include "platform/sim/flash_chip.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/sim/fault_notation.h"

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

void FlashChip::SetDataProtected(bool on) {
  // Only a part whose protection its commands can change has a state to restore.
  if (ProtectionCanChange(variant_))
    dataProtected_ = on;
}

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
  sequence_ = Sequence::kNone;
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
      listener_->FlashFaultFired(FaultKindName(FaultKind::kWriteProtect), 0);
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
  if (variant_.method == ProgramMethod::kPageWrite && sequence_ != Sequence::kNone)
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
    case Phase::kFailed:  // shows the failure until it is reset (Decode allows only that)
    case Phase::kIdle:
      break;
  }
  Decode(offset, value);
}

// By Sequence.
const FlashChip::StateStep FlashChip::kStateSteps[] = {
    &FlashChip::OnNone,        &FlashChip::OnUnlocked,      &FlashChip::OnCommandByte,
    &FlashChip::OnEraseSetup,  &FlashChip::OnEraseUnlocked, &FlashChip::OnCommandByte,
    &FlashChip::OnProgramData,
};

void FlashChip::Decode(std::uint32_t offset, std::uint8_t value) {
  const std::uint32_t decoded = offset & variant_.commandMask;
  const Store store{offset, value, decoded == variant_.unlockFirst,
                    decoded == variant_.unlockSecond, clock_.Now()};
  if (variant_.method == ProgramMethod::kPageWrite && sequence_ != Sequence::kNone &&
      store.now - lastCycleNs_ > variant_.loadWindowNs) {
    sequence_ = Sequence::kNone;  // the sequence's byte-load window closed before this store
  }
  lastCycleNs_ = store.now;
  // The data byte of a program command is programmed whatever its value.
  if (variant_.singleReset && value == kResetCommand && sequence_ != Sequence::kProgramData) {
    ResetToReadMode();
    return;
  }
  // The step is taken into a local first: GCC's bounds check of the array index in a call
  // through a member-function pointer read the one-byte state as a wider word.
  const StateStep step = kStateSteps[static_cast<std::size_t>(sequence_)];
  if (!(this->*step)(store))
    BreakSequence();
}

bool FlashChip::OnNone(const Store& store) {
  if (store.value == kUnlockFirstByte && store.atFirst) {
    sequence_ = Sequence::kUnlocked;
    return true;
  }
  // A plain store writes only into an unprotected page-write part, as a first load.
  if (variant_.method == ProgramMethod::kPageWrite && !dataProtected_ && !idMode_ &&
      phase_ == Phase::kIdle) {
    BeginLoading(store.now);
    LoadByte(store.offset, store.value, store.now);
  }
  return true;
}

bool FlashChip::OnUnlocked(const Store& store) {
  if (store.value != kUnlockSecondByte || !store.atSecond)
    return false;
  sequence_ = Sequence::kCommand;
  return true;
}

bool FlashChip::OnEraseSetup(const Store& store) {
  if (store.value != kUnlockFirstByte || !store.atFirst)
    return false;
  sequence_ = Sequence::kEraseUnlocked;
  return true;
}

bool FlashChip::OnEraseUnlocked(const Store& store) {
  if (store.value != kUnlockSecondByte || !store.atSecond)
    return false;
  sequence_ = Sequence::kEraseCommand;
  return true;
}

bool FlashChip::OnProgramData(const Store& store) {
  sequence_ = Sequence::kNone;
  ProgramByte(store.offset, store.value, store.now);
  return true;
}

bool FlashChip::OnCommandByte(const Store& store) {
  struct Command {
    Sequence state;  // the state that takes it
    std::uint8_t value;
    bool atAnyAddress;     // else only at the first unlock address
    bool takenWhenFailed;  // a failed operation takes nothing but a reset
    bool takenInIdMode;    // identifier mode takes no program or erase command
    StateStep accept;
  };
  static constexpr Command kCommands[] = {
      {Sequence::kCommand, kResetCommand, false, true, true, &FlashChip::AcceptReset},
      {Sequence::kCommand, kIdentifierCommand, false, false, true,
       &FlashChip::AcceptIdentifierMode},
      {Sequence::kCommand, kProgramCommand, false, false, false, &FlashChip::AcceptProgramCommand},
      {Sequence::kCommand, kEraseSetupCommand, false, false, false, &FlashChip::AcceptEraseSetup},
      {Sequence::kEraseCommand, kChipEraseCommand, false, false, false,
       &FlashChip::AcceptChipErase},
      // The block is chosen by the address of this store, not by the command decoder.
      {Sequence::kEraseCommand, kBlockEraseCommand, true, false, false,
       &FlashChip::AcceptBlockErase},
      {Sequence::kEraseCommand, kProtectionOffCommand, false, false, false,
       &FlashChip::AcceptProtectionOff},
  };
  for (const Command& command : kCommands) {
    if (command.state != sequence_ || command.value != store.value)
      continue;
    if ((!command.atAnyAddress && !store.atFirst) ||
        (phase_ == Phase::kFailed && !command.takenWhenFailed) ||
        (idMode_ && !command.takenInIdMode)) {
      return false;
    }
    return (this->*command.accept)(store);
  }
  return false;
}

bool FlashChip::AcceptReset(const Store&) {
  ResetToReadMode();
  return true;
}

bool FlashChip::AcceptIdentifierMode(const Store&) {
  EnterIdMode();
  return true;
}

bool FlashChip::AcceptProgramCommand(const Store& store) {
  sequence_ = Sequence::kNone;
  if (variant_.method != ProgramMethod::kPageWrite) {
    sequence_ = Sequence::kProgramData;
    return true;
  }
  if (variant_.protection != DataProtection::kNone)
    dataProtected_ = true;
  BeginLoading(store.now);
  return true;
}

bool FlashChip::AcceptEraseSetup(const Store&) {
  sequence_ = Sequence::kEraseSetup;
  return true;
}

bool FlashChip::AcceptChipErase(const Store& store) {
  sequence_ = Sequence::kNone;
  StartChipErase(store.now);
  return true;
}

bool FlashChip::AcceptBlockErase(const Store& store) {
  if (variant_.blockSize == 0)
    return false;
  sequence_ = Sequence::kNone;
  StartBlockErase(store.offset, store.now);
  return true;
}

bool FlashChip::AcceptProtectionOff(const Store&) {
  if (!variant_.sdpDisableCommand)
    return false;
  sequence_ = Sequence::kNone;
  dataProtected_ = false;
  return true;
}

void FlashChip::BreakSequence() {
  sequence_ = Sequence::kNone;
}

void FlashChip::EnterIdMode() {
  sequence_ = Sequence::kNone;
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
      listener_->FlashFaultFired(FaultKindName(FaultKind::kPageFail), fail.offset);
    return true;
  }
  return false;
}

bool FlashChip::TakeEraseFail(std::uint32_t offset) {
  if (faults_.eraseFails == 0)
    return false;
  if (faults_.eraseFails > 0)
    --faults_.eraseFails;
  if (listener_ != nullptr)
    listener_->FlashFaultFired(FaultKindName(FaultKind::kEraseFail), offset);
  return true;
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
  operation_ = Operation::kPageWrite;
  opOffset_ = loadSector_;
  opFails_ = TakePageFail(loadSector_, kFlashSectorSize);
  statusDq7_ = static_cast<std::uint8_t>(~lastLoadValue_ & kDq7);
  opEndNs_ = start + OperationNs(opFails_);
  phase_ = Phase::kBusy;
  ++programsBegun_;
  Report(FlashOp::kProgram, loadSector_, static_cast<std::uint32_t>(loaded_.count()), !opFails_);
}

void FlashChip::ProgramByte(std::uint32_t offset, std::uint8_t value, std::uint64_t now) {
  CallBeforeProgram(offset);
  operation_ = Operation::kByteProgram;
  opOffset_ = offset;
  const bool injected = TakePageFail(offset, 1);
  // Programming only clears bits: asked to raise a 0, the algorithm never verifies and gives
  // up at its time limit, the bits it could clear cleared.
  const bool raisesBit = (array_[offset] & value) != value;
  opFails_ = injected || raisesBit;
  opValue_ = injected ? 0xFF : value;  // an injected failure leaves the byte as it was
  statusDq7_ = static_cast<std::uint8_t>(~value & kDq7);
  opEndNs_ = now + OperationNs(opFails_);
  phase_ = Phase::kBusy;
  ++programsBegun_;
  Report(FlashOp::kProgram, offset, 1, !opFails_);
}

void FlashChip::StartChipErase(std::uint64_t now) {
  operation_ = Operation::kChipErase;
  opOffset_ = 0;
  opFails_ = TakeEraseFail(0);
  statusDq7_ = 0;  // an erase polls for the 1 of the erased state
  opEndNs_ = now + variant_.chipEraseNs;
  phase_ = Phase::kBusy;
  Report(FlashOp::kErase, 0, kFlashSize, !opFails_);
}

void FlashChip::StartBlockErase(std::uint32_t offset, std::uint64_t now) {
  operation_ = Operation::kBlockErase;
  opOffset_ = offset & ~(variant_.blockSize - 1);
  opFails_ = TakeEraseFail(opOffset_);
  statusDq7_ = 0;
  opEndNs_ = now + variant_.blockEraseNs;
  phase_ = Phase::kBusy;
  Report(FlashOp::kErase, opOffset_, variant_.blockSize, !opFails_);
}

void FlashChip::Finish() {
  static constexpr void (FlashChip::*kFinish[])() = {
      &FlashChip::FinishPageWrite, &FlashChip::FinishByteProgram, &FlashChip::FinishChipErase,
      &FlashChip::FinishBlockErase};
  const auto finish = kFinish[static_cast<std::size_t>(operation_)];  // see Decode
  (this->*finish)();
  // A part with an error bit shows the failure until it is reset; one without it simply ends
  // its cycle, and the failure shows only in what the array holds.
  phase_ = (opFails_ && variant_.hasTimeoutBit) ? Phase::kFailed : Phase::kIdle;
}

std::uint64_t FlashChip::OperationNs(bool fails) const {
  return fails && variant_.hasTimeoutBit ? variant_.programLimitNs : variant_.programNs;
}

void FlashChip::FinishPageWrite() {
  // The sector is erased and rewritten in one cycle. A failed cycle leaves it erased: the
  // erase had run, the programming of the buffer had not taken.
  for (std::uint32_t i = 0; i < kFlashSectorSize; ++i) {
    std::uint8_t& byte = array_[opOffset_ + i];
    if (opFails_) {
      byte = 0xFF;
    } else if (loaded_[i]) {
      byte = loadData_[i];
    } else {
      byte = variant_.unloaded == UnloadedBytes::kErased ? 0xFF : static_cast<std::uint8_t>(~byte);
    }
  }
}

void FlashChip::FinishByteProgram() {
  array_[opOffset_] &= opValue_;
}

void FlashChip::FinishChipErase() {
  if (!opFails_)
    std::fill(array_.begin(), array_.end(), 0xFF);
}

void FlashChip::FinishBlockErase() {
  if (!opFails_)
    std::fill_n(array_.begin() + opOffset_, variant_.blockSize, 0xFF);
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
        listener_->FlashFaultFired(FaultKindName(FaultKind::kStuck), offset);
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
