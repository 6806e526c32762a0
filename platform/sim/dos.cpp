// Placeholder: file services come with the simulated PC's host.
#include "platform/sim/dos.h"

namespace sim {

Dos::Dos(std::filesystem::path currentFolder, EventLog& events)
    : currentFolder_(std::move(currentFolder)), events_(events) {}
Dos::~Dos() = default;
platform::FileHandle Dos::OpenRead(const char*) { return platform::kNoFile; }
platform::FileHandle Dos::OpenWrite(const char*) { return platform::kNoFile; }
platform::FileHandle Dos::Create(const char*) { return platform::kNoFile; }
std::int32_t Dos::Read(platform::FileHandle, void*, std::uint32_t) { return -1; }
std::int32_t Dos::Write(platform::FileHandle, const void*, std::uint32_t) { return -1; }
bool Dos::Close(platform::FileHandle) { return false; }
bool Dos::ClearReadOnly(const char*) { return false; }
bool Dos::Delete(const char*) { return false; }
void Dos::DiskReset() {}
std::filesystem::path Dos::HostPath(const char* name) const { return currentFolder_ / name; }

}  // namespace sim
