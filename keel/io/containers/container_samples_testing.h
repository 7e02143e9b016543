// Test support for container code that needs no test framework (fuzz targets use it too):
// sample bytes and keys, entries written as a container, and a signing provider.
#pragma once

#include <initializer_list>
#include <vector>

#include "keel/io/cache/extension_registry.h"
#include "keel/io/containers/container_settings.h"
#include "keel/io/containers/container_signing.h"
#include "keel/io/containers/container_writer.h"
#include "keel/io/containers/shared_byte_buffer.h"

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

// One entry of each size, with ids {i, 3i} and names /game/data/file<i>.bin from i = 1.
inline std::vector<TestEntry> NamedTestEntries(std::initializer_list<size_t> sizes) {
  std::vector<TestEntry> entries;
  uint64 id = 1;
  for (size_t size : sizes) {
    TestEntry entry{ChunkId{id, uint32(id * 3)}, TestBytes(size, uint32(id)), {}};
    entry.options.name = WideString(u"/game/data/");
    entry.options.name.AppendFormatted(u"file%d.bin", int32(id));
    entries.push_back(entry);
    ++id;
  }
  return entries;
}

// Writes the entries as the container at basePath: the result of Finish, or the first status
// that failed.
inline StatusOrValue<ContainerWriterResult> WriteTestContainer(const WideString& basePath,
                                                               const std::vector<TestEntry>& entries,
                                                               const ContainerSettings& container,
                                                               const ContainerWriterOptions& options) {
  using Result = StatusOrValue<ContainerWriterResult>;
  ContainerWriterSettings settings;
  OperationStatus status;
  settings.Initialize(&status, options);
  if (!status.IsSuccess()) return Result::FromError(status);
  ContainerWriter writer(basePath);
  writer.Open(&status, &settings, container);
  if (!status.IsSuccess()) return Result::FromError(status);
  for (const TestEntry& entry : entries) {
    writer.AddEntry(&status, entry.id,
                    SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(entry.bytes.data(), entry.bytes.size())),
                    entry.options);
    if (!status.IsSuccess()) {
      Result ignored;
      writer.Finish(&ignored);
      return Result::FromError(status);
    }
  }
  Result result;
  writer.Finish(&result);
  return result;
}

// Signs a digest by framing it with the key's byte; recovery checks the frame.
class FramingSigningProvider : public SigningProvider {
 public:
  SigningKey MakeKey(ByteView, ByteView, ByteView) override { return &keyByte; }
  int32 SignDigest(ByteView input, GrowableArray<uint8>& output, SigningKey key) override {
    output.SetCount(0);
    output.Add(*static_cast<uint8*>(key));
    for (int32 i = 0; i < input.count; ++i) output.Add(input.data[i]);
    return output.Count();
  }
  int32 RecoverDigest(ByteView input, GrowableArray<uint8>& output, SigningKey key) override {
    output.SetCount(0);
    if (input.count < 1 || input.data[0] != *static_cast<uint8*>(key)) return 0;
    for (int32 i = 1; i < input.count; ++i) output.Add(input.data[i]);
    return output.Count();
  }
  uint8 keyByte = 0x5C;
};

// A framing provider registered for the rest of the process.
inline FramingSigningProvider& RegisteredTestSigningProvider() {
  static FramingSigningProvider* provider = [] {
    auto* made = new FramingSigningProvider();
    ExtensionRegistry::Get().Register(NameValue::FromText(kSigningProviderFeature),
                                      static_cast<SigningProvider*>(made));
    return made;
  }();
  return *provider;
}

}  // namespace keel
