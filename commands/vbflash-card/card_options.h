// The command line of vbflash-card.
#pragma once

#include <string>
#include <vector>

#include "commands/vbflash-card/card_server.h"

namespace card {

struct CardCommandLine {
  CardOptions card;
  int socket = -1;    // --fd=N: the connected socket QEMU's proxy device talks on
  bool help = false;  // show the usage and serve nothing
  std::string error;  // what is wrong with the line; empty when all is well
};

CardCommandLine ParseCardCommandLine(const std::vector<std::string>& arguments);

const char* CardUsage();

}  // namespace card
