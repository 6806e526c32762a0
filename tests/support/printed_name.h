// A name generator for parameterised tests: the test is named after what PrintTo shows of its
// parameter, so that ctest lists "Suite.Test/0x08BF", never an index or a dump of bytes.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// A test's name from a description: letters and digits, each run of other characters one "_".
inline std::string TestName(const std::string& what) {
  std::string name;
  bool gap = false;
  for (const char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      gap = true;
      continue;
    }
    if (gap && !name.empty())
      name += '_';
    name += c;
    gap = false;
  }
  return name;
}

struct PrintedName {
  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    const std::string name = TestName(testing::PrintToString(info.param));
    return name.empty() ? "none" : name;
  }
};

}  // namespace testsupport
