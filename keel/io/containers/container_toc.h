// ContainerToc: the table of contents of a container (where every chunk lies in the data
// file, its compression blocks and methods, digests and signatures), with its reader and writer.
//
// What protects what. Each entry record carries the digest of the entry's whole bytes, and both
// readers check a chunk read whole against it; a signed table also carries one digest per
// compression block, checked for every block read. Together they catch damage to the data and
// to the table. The signature covers only the header and the block digests: the chunk ids, the
// location rows, the block rows, the method names, the directory index and the entry records
// are not signed. Whoever can write a signed table can therefore point one chunk at another
// chunk's signed bytes (and give it that chunk's entry digest) without breaking the signature.
#pragma once

#include <cstddef>

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/io/containers/chunk_id.h"
#include "keel/io/containers/operation_status.h"

namespace keel {

struct ContainerSettings;
struct ContainerWriterSettings;

// Both files of a container are its base path followed by one of these.
inline constexpr const char16* kContainerDataExtension = u".kdat";
inline constexpr const char16* kContainerTableExtension = u".ktoc";

enum ContainerFlags : uint8 {
  kContainerCompressed = 1,
  kContainerEncrypted = 2,
  kContainerSigned = 4,
  kContainerIndexed = 8,
};

// The 144-byte header as stored (little-endian).
struct ContainerTocHeader {
  static constexpr int32 kBytes = 144;
  static constexpr int32 kVersion = 2;
  static constexpr int32 kBlockEntryBytes = 12;
  static constexpr int32 kMethodNameBytes = 32;

  uint8 magic[16];
  uint8 version;
  uint8 reserved1[3];
  int32 headerSize;
  int32 entryCount;
  int32 blockCount;
  int32 blockEntrySize;
  int32 methodNameCount;
  int32 methodNameLength;
  uint32 compressionBlockSize;
  int32 directoryIndexSize;
  uint32 reserved2;
  uint64 containerId;
  uint32 encryptionKeyId[4];
  uint8 containerFlags;
  uint8 reserved3[63];
};
static_assert(sizeof(ContainerTocHeader) == ContainerTocHeader::kBytes);
static_assert(offsetof(ContainerTocHeader, containerId) == 0x38);
static_assert(offsetof(ContainerTocHeader, containerFlags) == 0x50);

// Where a chunk lies in the container's uncompressed stream: two 40-bit big-endian values.
struct ChunkLocationRow {
  uint8 bytes[10];

  int64 Offset() const { return Read40(bytes); }
  int64 Length() const { return Read40(bytes + 5); }
  static ChunkLocationRow Make(int64 offset, int64 length);

 private:
  static int64 Read40(const uint8* p) {
    int64 v = 0;
    for (int i = 0; i < 5; ++i) v = (v << 8) | p[i];
    return v;
  }
};

// A compression block: its data-file offset (40 bits), compressed size and uncompressed size
// (24 bits each), little-endian, and its method index (0: stored).
struct CompressionBlockRow {
  uint8 bytes[12];

  int64 FileOffset() const;
  int32 CompressedSize() const { return Read24(bytes + 5); }
  // The bytes the block occupies in the data file: the compressed size rounded up to 16.
  int32 StoredSize() const { return (CompressedSize() + 15) & ~15; }
  int32 UncompressedSize() const { return Read24(bytes + 8); }
  uint8 MethodIndex() const { return bytes[11]; }
  static CompressionBlockRow Make(int64 fileOffset, int32 compressedSize, int32 uncompressedSize,
                                  uint8 methodIndex);

 private:
  static int32 Read24(const uint8* p) { return int32(p[0]) | (int32(p[1]) << 8) | (int32(p[2]) << 16); }
};

struct BlockDigestRow {
  uint8 bytes[20];
};

// Per chunk: a 32-byte digest field and a flags byte (kEntryHasCompressedBlock,
// kEntryAligned). The field starts with the 20-byte digest of the entry's bytes.
struct EntryRecordRow {
  static constexpr uint8 kHasCompressedBlock = 1;
  static constexpr uint8 kAligned = 2;
  uint8 digest[32];
  uint8 flags;
};

static_assert(sizeof(ChunkLocationRow) == 10 && sizeof(CompressionBlockRow) == 12 &&
              sizeof(BlockDigestRow) == 20 && sizeof(EntryRecordRow) == 33);

struct ContainerToc {
  ContainerToc();

  ContainerTocHeader header;
  GrowableArray<ChunkId> chunkIds;
  GrowableArray<ChunkLocationRow> chunkLocations;
  GrowableArray<CompressionBlockRow> compressionBlocks;
  // Element 0 is the empty name (stored), element i method name i.
  GrowableArray<NameValue> compressionMethods;
  GrowableArray<BlockDigestRow> blockDigests;
  GrowableArray<EntryRecordRow> entryRecords;
  GrowableArray<uint8> directoryIndex;
};

// Read options of ReadContainerToc.
enum ContainerTocReadOptions : uint32 {
  kReadDirectoryIndex = 1,
  kReadEntryRecords = 2,
};

// Fills toc from the file. A table from outside is taken as hostile: every count, size and
// section is checked against the bytes the file holds, and damage gives code 9 (Corrupt);
// a table that is not signed while signatures are required gives code 12. Nothing is read
// outside the file's bytes.
OperationStatus* ReadContainerToc(OperationStatus* out, const char16* fileName, uint32 readOptions,
                                  ContainerToc* toc);

// Writes the table (the header is built from the arrays and the settings and kept in toc);
// the value is the file's size. Codes 4 (open), 7 (write), 11 (counts disagree), 12 (no
// signing key for a signed container).
StatusOrValue<int64>* WriteContainerToc(StatusOrValue<int64>* out, const char16* fileName,
                                        ContainerToc* toc, const ContainerSettings& container,
                                        const ContainerWriterSettings& writer);

// The checks every reader of a table makes before it trusts it with its data file of
// dataFileSize bytes: the block size is a power of two when there are blocks; every chunk lies
// inside the blocks (inside the data file when there are none); every block lies inside the
// data file as the 16-byte multiple it is read as, names a method the table has, and holds no
// more than a block's bytes (a stored block no more than it stores). Code 9 otherwise.
OperationStatus CheckContainerLayout(const ContainerToc& toc, int64 dataFileSize,
                                     const char16* tablePath);

// Whether size bytes at data have the 20-byte digest expected.
bool BytesMatchDigest(const void* data, uint64 size, const uint8* expected);

// Whether basePath's table-of-contents file exists.
bool ContainerTableExists(const WideString& basePath);

}  // namespace keel
