// A name generator for parameterised tests: the test is named after what PrintTo shows of its
// parameter, so that ctest lists "Suite.Test/0x08BF", never an index or a dump of bytes.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

struct PrintedName {
  // Letters and digits are kept; every other run of characters becomes one "_".
  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    std::string name;
    bool gap = false;
    for (const char c : testing::PrintToString(info.param)) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
        gap = true;
        continue;
      }
      if (gap && !name.empty())
        name += '_';
      name += c;
      gap = false;
    }
    return name.empty() ? "none" : name;
  }
};

}  // namespace testsupport
