// Test support for container code: a scratch directory in which containers are written with
// chosen settings and entries, and helpers that damage the files written.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/io/containers/container_samples_testing.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {

class ContainerFixture : public testing::Test {
 protected:
  WideString Base(const std::string& name) const {
    const std::u16string wide = scratch.Wide(name);
    return WideString(wide.c_str());
  }
  std::string TablePath(const std::string& name) const { return scratch.Path(name + ".ktoc"); }
  std::string DataPath(const std::string& name) const { return scratch.Path(name + ".kdat"); }

  // Writes the entries as container `name`; the result of Finish.
  StatusOrValue<ContainerWriterResult> Write(const std::string& name,
                                             const std::vector<TestEntry>& entries,
                                             const ContainerSettings& container,
                                             const ContainerWriterOptions& options) {
    return WriteTestContainer(Base(name), entries, container, options);
  }

  ScratchDirectory scratch;
};

}  // namespace keel
