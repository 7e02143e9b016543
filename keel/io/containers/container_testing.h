// Test support for container code: a scratch directory in which containers are written with
// chosen settings and entries, and helpers that damage the files written.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/io/containers/container_settings.h"
#include "keel/io/containers/container_writer.h"
#include "keel/io/containers/shared_byte_buffer.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {

inline std::vector<uint8> TestBytes(size_t size, uint32 seed) {
  std::vector<uint8> bytes(size);
  uint32 s = seed;
  for (size_t i = 0; i < size; ++i) {
    s = s * 214013 + 2531011;
    // Runs of repeated bytes, so compression has something to find.
    bytes[i] = static_cast<uint8>((i / 37) % 2 == 0 ? (s >> 16) : seed);
  }
  return bytes;
}

inline AesKey TestKey(uint8 seed) {
  uint8 bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8>(seed + i * 7);
  return AesKey::FromBytes(bytes);
}

struct TestEntry {
  ChunkId id;
  std::vector<uint8> bytes;
  ContainerEntryOptions options;
};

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
    ContainerWriterSettings settings;
    OperationStatus status;
    settings.Initialize(&status, options);
    ContainerWriter writer(Base(name));
    writer.Open(&status, &settings, container);
    EXPECT_TRUE(status.IsSuccess()) << NarrowTestText(status.ToText().Chars());
    for (const TestEntry& entry : entries) {
      writer.AddEntry(&status, entry.id,
                      SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(entry.bytes.data(), entry.bytes.size())),
                      entry.options);
      EXPECT_TRUE(status.IsSuccess()) << NarrowTestText(status.ToText().Chars());
    }
    StatusOrValue<ContainerWriterResult> result;
    writer.Finish(&result);
    return result;
  }

  ScratchDirectory scratch;
};

}  // namespace keel
