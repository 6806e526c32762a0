#include "platform/sim/adapter.h"

namespace sim {
namespace {

constexpr std::uint32_t kFrameBufferPage = 0x1000;

const char* OpName(FlashOp op) {
  switch (op) {
    case FlashOp::kIdMode:
      return "id-mode";
    case FlashOp::kReadMode:
      return "read-mode";
    case FlashOp::kErase:
      return "erase";
    case FlashOp::kProgram:
      return "program";
  }
  return "?";
}

}  // namespace

Adapter::Adapter(const PciFunctionSetup& setup, const FlashVariant& chip, const Clock& clock,
                 EventLog& events)
    : PciFunction(setup), events_(events), chip_(chip, clock), registers_(setup.barSizes[1] / 4) {
  chip_.SetListener(this);
  for (std::uint32_t offset : {kRunControlA, kRunControlB, kGateRegister}) {
    if (offset / 4 < registers_.size())
      registers_[offset / 4] = 1;
  }
}

Adapter::~Adapter() {
  chip_.SetListener(nullptr);
}

Adapter::Region Adapter::Decode(std::uint32_t physical) const {
  if (!MemoryDecoding())
    return Region::kNone;
  // The ROM decoder wins where the ROM BAR has been placed inside another aperture.
  if (RomDecoding() && physical - RomBase() < RomSize())
    return Region::kRom;
  if (BarSize(1) != 0 && physical - BarBase(1) < BarSize(1))
    return Region::kRegisters;
  if (BarSize(0) != 0 && physical - BarBase(0) < BarSize(0))
    return Region::kFrameBuffer;
  return Region::kNone;
}

bool Adapter::FlashWindowPlaced() const {
  return RomBase() == BarBase(0) + kFlashWindowOffset;
}

bool Adapter::DecodesMemory(std::uint32_t physical) const {
  return Decode(physical) != Region::kNone;
}

std::uint32_t Adapter::Register(std::uint32_t offset) const {
  return offset / 4 < registers_.size() ? registers_[offset / 4] : 0;
}

std::uint8_t Adapter::RegisterByte(std::uint32_t offset) const {
  return static_cast<std::uint8_t>(Register(offset) >> (8 * (offset % 4)));
}

void Adapter::StoreRegisterByte(std::uint32_t offset, std::uint8_t value) {
  if (offset / 4 >= registers_.size())
    return;
  std::uint32_t& reg = registers_[offset / 4];
  const std::uint32_t shift = 8 * (offset % 4);
  reg = (reg & ~(0xFFu << shift)) | (std::uint32_t{value} << shift);
}

std::uint8_t& Adapter::FrameBufferByte(std::uint32_t offset) {
  auto& page = frameBuffer_[offset / kFrameBufferPage];
  if (page.empty())
    page.assign(kFrameBufferPage, 0);
  return page[offset % kFrameBufferPage];
}

std::uint32_t Adapter::MemoryLoad(std::uint32_t physical, int width) {
  std::uint32_t value = 0;
  // The EEPROM is byte-wide: a wider load is one chip read per byte, lowest address first.
  for (int i = 0; i < width; ++i) {
    const std::uint32_t address = physical + i;
    std::uint8_t byte = 0xFF;
    switch (Decode(address)) {
      case Region::kRom:
        byte = chip_.Read((address - RomBase()) % kFlashSize);
        break;
      case Region::kRegisters:
        byte = RegisterByte(address - BarBase(1));
        break;
      case Region::kFrameBuffer:
        byte = FrameBufferByte(address - BarBase(0));
        break;
      case Region::kNone:
        break;
    }
    value |= std::uint32_t{byte} << (8 * i);
  }
  return value;
}

void Adapter::MemoryStore(std::uint32_t physical, std::uint32_t value, int width) {
  bool registersWritten = false;
  if (Decode(physical) == Region::kRegisters) {
    // An operation whose end lies before this store must be seen to begin before it.
    chip_.Sync();
    FlushEvents();
  }
  for (int i = 0; i < width; ++i) {
    const std::uint32_t address = physical + i;
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    switch (Decode(address)) {
      case Region::kRom:
        if (FlashWindowPlaced())
          chip_.Write((address - RomBase()) % kFlashSize, byte);
        break;
      case Region::kRegisters:
        StoreRegisterByte(address - BarBase(1), byte);
        registersWritten = true;
        break;
      case Region::kFrameBuffer:
        FrameBufferByte(address - BarBase(0)) = byte;
        break;
      case Region::kNone:
        break;
    }
  }
  if (!registersWritten)
    return;
  const bool running = (Register(kRunControlA) & 1) != 0 && (Register(kRunControlB) & 1) != 0;
  if (running == running_)
    return;
  running_ = running;
  Json event = Event("adapter");
  event["running"] = running_;
  events_.Emit(event);
}

Json Adapter::Event(const char* ev) const {
  return {{"ev", ev}, {"bus", bus()}, {"dev", device()}, {"fn", function()}};
}

void Adapter::EmitFlash(const FlashOperation& operation, bool running) {
  Json event = Event("flash");
  event["op"] = OpName(operation.op);
  event["offset"] = operation.offset;
  event["bytes"] = operation.bytes;
  event["ok"] = operation.ok;
  event["running"] = running;
  events_.Emit(event);
}

void Adapter::FlushEvents() {
  if (!collecting_)
    return;
  collecting_ = false;
  EmitFlash(collected_, collectedRunning_);
}

void Adapter::FlashOperationBegan(const FlashOperation& operation) {
  const bool singleByte = operation.op == FlashOp::kProgram && operation.bytes == 1;
  if (!singleByte) {
    FlushEvents();
    EmitFlash(operation, running_);
    return;
  }
  const bool continues = collecting_ && collectedRunning_ == running_ &&
                         operation.offset == collected_.offset + collected_.bytes;
  if (continues) {
    ++collected_.bytes;
    collected_.ok = collected_.ok && operation.ok;
  } else {
    FlushEvents();
    collecting_ = true;
    collected_ = operation;
    collectedRunning_ = running_;
  }
  const std::uint32_t end = collected_.offset + collected_.bytes;
  if (!operation.ok || end % kFlashSectorSize == 0)
    FlushEvents();
}

void Adapter::FlashFaultFired(const char* kind, std::uint32_t offset) {
  FlushEvents();
  Json event = Event("fault");
  event["kind"] = kind;
  event["offset"] = offset;
  events_.Emit(event);
}

}  // namespace sim
