// What vbflash does with the adapters outside the program's run: list them with what their
// EEPROM holds, and save one adapter's EEPROM to a file. Both only read the EEPROM (with the
// adapter quiesced, as the backup does) and leave the configuration as discovery found it.
// They run the core's discovery and window code on the platform installed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hw/eeprom_parts.h"
#include "hw/pci_config.h"
#include "platform/linux/sysfs_pci.h"

namespace linuxpc {

struct SurveyedCard {
  int index;  // in the card table, as the program numbers the cards
  PciFunctionAddress address;
};

// The function an address of the card table names (bus, device and function in one word).
PciFunctionAddress FunctionOf(hw::PciAddress address);

// The supported adapters, found as the program finds them (the card table is filled).
std::vector<SurveyedCard> FindSurveyedCards();

// The EEPROM by its identifier word, with the part's name and size where the table of parts
// knows it: "351Fh (AT29LV010A, 128 KB)", or "1234h (unknown)".
std::string EepromDescription(hw::EepromId id);

// One line per adapter: BB:DD.F  VVVV:DDDD  EEPROM <id>  BIOS <revision>  [driver: NAME].
// An adapter a driver holds is not touched: its EEPROM and BIOS are shown as unknown.
std::string ListLine(const SurveyedCard& card, const std::string& driver);

// A card's EEPROM as --save reads it: twice, with the adapter quiesced as the backup reads it,
// kept only when both reads agree, and with identify its identifier (read after the content).
// bytes is empty and failure says why when it could not be read.
struct EepromRead {
  std::vector<std::uint8_t> bytes;
  hw::EepromId id = 0;
  std::string failure;
  bool mapped = true;  // false: the kernel gave no window (the program cannot reach it either)
};
EepromRead ReadEepromTwice(const SurveyedCard& card, bool identify);
// Once: what a card holds after a run that did not verify it whole, or for a JSON document; its
// identifier too when identify.
EepromRead ReadEepromOnce(const SurveyedCard& card, bool identify = false);

// One read of the card's whole EEPROM with the card quiesced, as the backup reads it; empty
// when the kernel did not give the window.
std::vector<std::uint8_t> ReadCardEeprom(const SurveyedCard& card);

// The index in the card table of the card at address, -1 when the table has none there.
int CardIndexOf(PciFunctionAddress address);

// Reads the EEPROM of the card twice and puts it in path (relative to folder) when both reads
// agree, by the host's write rules; an existing file only with replace. Empty on success, else
// why not.
std::string SaveEeprom(const SurveyedCard& card, const std::filesystem::path& folder,
                       const std::string& path, bool replace);

}  // namespace linuxpc
