/*
 * Reads, writes and checks the table that maps a container's chunks to bytes of its data file. A
 * fixed header is followed by chunk ids, locations, blocks, method names, the signature section if
 * signed, the directory index and the entry records; ReadContainerToc and WriteContainerToc must
 * agree on this order, since no section carries a marker. Header counts give the section lengths,
 * except that of the signatures, which is stored beside them. Reading only proves that the table
 * fits its own file, so CheckContainerLayout must follow, with the data file's size, before
 * offsets are used.
 */
#include "keel/io/containers/container_toc.h"

#include <cstring>
#include <memory>

#include "keel/base/check.h"
#include "keel/files/file_layer_chain.h"
#include "keel/io/codec/compression.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/container_settings.h"
#include "keel/io/containers/container_signing.h"
#include "keel/platform/file_layer.h"

namespace keel {

namespace {

// Exactly 16 characters with no closing zero; it is copied and compared by its size, not as a
// string.
constexpr uint8 kMagic[16] = {'K', 'e', 'e', 'l', 'C', 'o', 'n', 't',
                              'a', 'i', 'n', 'e', 'r', 'T', 'o', 'c'};
constexpr int64 kEntryRecordBytes = sizeof(EntryRecordRow);

FileLayer* Files() { return ResolvePlatformFile(GetPlatformFileSlot()); }

OperationStatus WithName(StatusCode code, const char16* text, const char16* fileName) {
  WideString message(text);
  message.AppendFormatted(u"%s.", fileName);
  return OperationStatus(code, message);
}

// Hands out consecutive sections of the bytes read, refusing any that would reach past them.
class SectionCursor {
 public:
  SectionCursor(const uint8* data, int64 size) : data_(data), size_(size) {}
  // Compares with the bytes left instead of adding to the position, so a huge length cannot
  // overflow. With 100 bytes and position 90, Take(10) succeeds and moves to 100, while Take(11)
  // gives null and leaves the position alone. The pointer returned points into the caller's buffer
  // and lives only as long as it.
  const uint8* Take(int64 bytes) {
    if (bytes < 0 || bytes > size_ - position_) return nullptr;
    const uint8* section = data_ + position_;
    position_ += bytes;
    return section;
  }
  int64 Position() const { return position_; }
  // Not checked, so pass only a position that another cursor over the same bytes has reached.
  void Skip(int64 bytes) { position_ += bytes; }

 private:
  const uint8* data_;
  int64 size_;
  int64 position_ = 0;
};

// Replaces the array's contents with count rows copied byte for byte, so T must be trivially
// copyable and laid out as stored. The caller must already have taken sizeof(T) * count bytes from
// a cursor.
template <typename T>
void CopyRows(GrowableArray<T>& array, const uint8* bytes, int32 count) {
  array.SetCount(0, false);
  array.SetCapacityExact(count);
  array.AppendUnset(count);
  if (count > 0) std::memcpy(array.Data(), bytes, sizeof(T) * size_t(count));
}

// A method name field: 8-bit text up to its first zero (or the field's end); bytes of 0x80
// and above read as '?'. False for a text too long to be a name, and for one that reads as
// the empty name (no text, or "None"): the empty name means stored, so a block naming it
// would be read as the stored bytes of its uncompressed size, more than it holds (the writer
// gives stored blocks method index 0).
bool MethodName(const uint8* field, int32 length, NameValue* out) {
  // A name may fill its field with no zero after it, so the scan stops at the length too.
  int32 units = 0;
  while (units < length && field[units] != 0) ++units;
  GrowableArray<char16> text;
  text.SetCount(units);
  for (int32 i = 0; i < units; ++i) text[i] = field[i] < 0x80 ? char16(field[i]) : u'?';
  return NameValue::TryFromUnits(text.Data(), units, NameMode::kAdd, out) && !out->IsNone();
}

}  // namespace

// Stores the highest byte first: offset 258 (0x0102) becomes 00 00 00 01 02. Both values must be
// from 0 to 2^40 - 1, as higher bits are not kept.
ChunkLocationRow ChunkLocationRow::Make(int64 offset, int64 length) {
  ChunkLocationRow row;
  for (int i = 0; i < 5; ++i) {
    row.bytes[i] = static_cast<uint8>(offset >> (8 * (4 - i)));
    row.bytes[5 + i] = static_cast<uint8>(length >> (8 * (4 - i)));
  }
  return row;
}

// Starts at the last byte because the lowest is stored first, the reverse of ChunkLocationRow: 02
// 01 00 00 00 reads as 258.
int64 CompressionBlockRow::FileOffset() const {
  int64 v = 0;
  for (int i = 4; i >= 0; --i) v = (v << 8) | bytes[i];
  return v;
}

// The sizes get three bytes each, so they must stay below 16,777,216; the largest block size the
// writer settings accept, 8,388,608, fits. The compressed size goes in unrounded, and StoredSize
// derives the padded one: 100 is kept as 100 and occupies 112 bytes.
CompressionBlockRow CompressionBlockRow::Make(int64 fileOffset, int32 compressedSize,
                                              int32 uncompressedSize, uint8 methodIndex) {
  CompressionBlockRow row;
  for (int i = 0; i < 5; ++i) row.bytes[i] = static_cast<uint8>(fileOffset >> (8 * i));
  for (int i = 0; i < 3; ++i) {
    row.bytes[5 + i] = static_cast<uint8>(compressedSize >> (8 * i));
    row.bytes[8 + i] = static_cast<uint8>(uncompressedSize >> (8 * i));
  }
  row.bytes[11] = methodIndex;
  return row;
}

// The id starts as all ones, the same default as in ContainerSettings, so an unfilled table does
// not look like container 0.
ContainerToc::ContainerToc() {
  std::memset(&header, 0, sizeof(header));
  header.containerId = ~uint64(0);
}

OperationStatus* ReadContainerToc(OperationStatus* out, const char16* fileName, uint32 readOptions,
                                  ContainerToc* toc) {
  KEEL_CHECK_MSG(fileName != nullptr, "reading a table of contents without a name");
  std::unique_ptr<FileHandle> file(Files()->OpenForRead(fileName, false));
  if (!file) {
    *out = WithName(StatusCode::kOpenFailed, u"Failed to open the table of contents ", fileName);
    return out;
  }
  // The header is read straight into toc, so a failed read can leave toc partly filled. Arrays of
  // sections that are not read keep what they held; pass a fresh toc.
  ContainerTocHeader& h = toc->header;
  const OperationStatus unreadable =
      WithName(StatusCode::kCorrupt, u"Failed to read the table of contents ", fileName);
  if (!file->Read(&h, sizeof(h))) return &(*out = unreadable);
  if (std::memcmp(h.magic, kMagic, sizeof(kMagic)) != 0) {
    return &(*out = WithName(StatusCode::kCorrupt, u"Not a table of contents: ", fileName));
  }
  if (h.headerSize != ContainerTocHeader::kBytes) {
    return &(*out = WithName(StatusCode::kCorrupt, u"Unknown table header size in ", fileName));
  }
  if (h.blockEntrySize != ContainerTocHeader::kBlockEntryBytes) {
    return &(*out = WithName(StatusCode::kCorrupt, u"Unknown block entry size in ", fileName));
  }
  const OperationStatus damaged =
      WithName(StatusCode::kCorrupt, u"The table of contents does not fit its file: ", fileName);
  // The counts are signed, so negative ones are refused before any arithmetic. A block names its
  // method in one byte, where 0 means stored, which leaves 255 values for named methods.
  const int32 n = h.entryCount, b = h.blockCount, m = h.methodNameCount, l = h.methodNameLength;
  const int32 d = h.directoryIndexSize;
  if (n < 0 || b < 0 || m < 0 || l < 0 || d < 0 || m > 255) return &(*out = damaged);

  // Everything after the header that the options ask for, read in one call.
  int64 wanted = file->Size() - ContainerTocHeader::kBytes;
  // The index and the entry records end the file, so unwanted ones are cut off the read. With 2
  // entries and a 50-byte index, asking for neither drops 66 + 50 bytes and asking for the index
  // alone drops 66. Asking for the records drops nothing, because the index lies in front of them.
  if ((readOptions & kReadEntryRecords) == 0) {
    wanted -= int64(n) * kEntryRecordBytes;
    if ((readOptions & kReadDirectoryIndex) == 0) wanted -= d;
  }
  if (wanted < 0) return &(*out = damaged);
  GrowableArray64<uint8> bytes;
  bytes.SetCount(wanted);
  if (wanted > 0) std::memset(bytes.Data(), 0, size_t(wanted));
  if (wanted > 0 && !file->Read(bytes.Data(), wanted)) return &(*out = unreadable);

  SectionCursor cursor(bytes.Data(), wanted);
  const uint8* ids = cursor.Take(int64(n) * ChunkId::kBytes);
  const uint8* locations = cursor.Take(int64(n) * int64(sizeof(ChunkLocationRow)));
  const uint8* blocks = cursor.Take(int64(b) * int64(sizeof(CompressionBlockRow)));
  const uint8* names = cursor.Take(int64(m) * l);
  // All four sections must fit before an array is sized from the counts, so a false count cannot
  // cause an allocation the file does not back.
  if (ids == nullptr || locations == nullptr || blocks == nullptr || names == nullptr) {
    return &(*out = damaged);
  }
  toc->chunkIds.SetCount(0, false);
  toc->chunkIds.SetCapacityExact(n);
  for (int32 i = 0; i < n; ++i) toc->chunkIds.Add(ChunkId::FromBytes(ids + int64(i) * ChunkId::kBytes));
  CopyRows(toc->chunkLocations, locations, n);
  CopyRows(toc->compressionBlocks, blocks, b);
  toc->compressionMethods.SetCount(0, false);
  toc->compressionMethods.ReserveAtLeast(m + 1);
  // Puts the empty name at index 0, so that method index 1 in a block picks the first name in the
  // file.
  toc->compressionMethods.Add(NameValue());
  for (int32 i = 0; i < m; ++i) {
    NameValue name;
    if (!MethodName(names + int64(i) * l, l, &name)) return &(*out = damaged);
    toc->compressionMethods.Add(name);
  }

  const bool isSigned = (h.containerFlags & kContainerSigned) != 0;
  const bool checking = IsContainerSignatureCheckActive();
  if (checking && !isSigned) {
    return &(*out = WithName(StatusCode::kSignatureInvalid, u"The table of contents is not signed: ",
                             fileName));
  }
  // Taken apart even when no check is active, because the directory index starts where the block
  // digests end.
  if (isSigned) {
    const uint8* sizeBytes = cursor.Take(4);
    // Starting at -1 sends a missing size field to the same refusal as a negative size.
    int32 s = -1;
    if (sizeBytes != nullptr) std::memcpy(&s, sizeBytes, 4);
    if (s < 0) return &(*out = damaged);
    const uint8* headerSignature = cursor.Take(s);
    const uint8* blockSignature = cursor.Take(s);
    const uint8* digests = cursor.Take(int64(b) * int64(sizeof(BlockDigestRow)));
    if (headerSignature == nullptr || blockSignature == nullptr || digests == nullptr) {
      return &(*out = damaged);
    }
    CopyRows(toc->blockDigests, digests, b);
    if (checking) {
      // A null key, for want of a provider for instance, is refused in there, so active checking
      // fails instead of being skipped.
      VerifyContainerSignatures(out, ContainerVerificationKey(), toc,
                                ByteView{digests, int32(int64(b) * int32(sizeof(BlockDigestRow)))},
                                ByteView{headerSignature, s}, ByteView{blockSignature, s});
      if (!out->IsSuccess()) return out;
    }
  }

  // Saved before the index is taken, so that the records are found the same way whether or not it
  // was.
  const int64 indexPosition = cursor.Position();
  if (h.version >= 2 && (readOptions & kReadDirectoryIndex) != 0 &&
      (h.containerFlags & kContainerIndexed) != 0 && d != 0) {
    const uint8* index = cursor.Take(d);
    if (index == nullptr) return &(*out = damaged);
    CopyRows(toc->directoryIndex, index, d);
  }
  if ((readOptions & kReadEntryRecords) != 0) {
    // A second cursor restarts at the index and steps over its d bytes. The first one has passed
    // them only if the index was asked for and the container is indexed.
    SectionCursor records(bytes.Data(), wanted);
    records.Skip(indexPosition);
    if (records.Take(d) == nullptr) return &(*out = damaged);
    const uint8* rows = records.Take(int64(n) * kEntryRecordBytes);
    if (rows == nullptr) return &(*out = damaged);
    CopyRows(toc->entryRecords, rows, n);
  }
  *out = OperationStatus::Success();
  return out;
}

StatusOrValue<int64>* WriteContainerToc(StatusOrValue<int64>* out, const char16* fileName,
                                        ContainerToc* toc, const ContainerSettings& container,
                                        const ContainerWriterSettings& writer) {
  KEEL_CHECK_MSG(fileName != nullptr, "writing a table of contents without a name");
  auto fail = [out](const OperationStatus& status) {
    *out = StatusOrValue<int64>::FromError(status);
    return out;
  };
  // One header field, entryCount, gives the length of ids, locations and entry records alike, so a
  // difference would shift each later section for the reader.
  if (toc->chunkIds.Count() != toc->chunkLocations.Count()) {
    return fail(OperationStatus(StatusCode::kInvalidArgument,
                                WideString(u"Chunk ids and locations differ in count.")));
  }
  if (toc->chunkIds.Count() != toc->entryRecords.Count()) {
    return fail(OperationStatus(StatusCode::kInvalidArgument,
                                WideString(u"Chunk ids and entry records differ in count.")));
  }
  // Method names that do not fit their field would read back as another name.
  GrowableArray<uint8> names;
  for (const NameValue& method : toc->compressionMethods) {
    const WideString text = method.ToString();
    // At most 31 characters pass, which leaves at least one zero in the 32-byte field to end the
    // name.
    if (text.Len() >= ContainerTocHeader::kMethodNameBytes) {
      return fail(OperationStatus(StatusCode::kInvalidArgument,
                                  WideString(u"A compression method name is too long.")));
    }
    const int32 at = names.AppendUnset(ContainerTocHeader::kMethodNameBytes);
    std::memset(names.Data() + at, 0, ContainerTocHeader::kMethodNameBytes);
    for (int32 i = 0; i < text.Len(); ++i) {
      const char16 c = text.Chars()[i];
      names[at + i] = c < 0x80 ? static_cast<uint8>(c) : uint8('?');
    }
  }
  const bool isSigned = (container.containerFlags & kContainerSigned) != 0;
  const bool indexed = (container.containerFlags & kContainerIndexed) != 0;

  ContainerTocHeader& h = toc->header;
  // Clearing first also sets the reserved bytes to zero, so the header's digest depends only on
  // the fields filled in below.
  std::memset(&h, 0, sizeof(h));
  std::memcpy(h.magic, kMagic, sizeof(kMagic));
  h.version = ContainerTocHeader::kVersion;
  h.headerSize = ContainerTocHeader::kBytes;
  h.entryCount = toc->chunkIds.Count();
  h.blockCount = toc->compressionBlocks.Count();
  h.blockEntrySize = ContainerTocHeader::kBlockEntryBytes;
  h.methodNameCount = toc->compressionMethods.Count();
  h.methodNameLength = ContainerTocHeader::kMethodNameBytes;
  h.compressionBlockSize = static_cast<uint32>(writer.compressionBlockSize);
  // The section is written only for an indexed container, so only then is its size stated.
  h.directoryIndexSize = indexed ? toc->directoryIndex.Count() : 0;
  h.containerId = container.containerId;
  std::memcpy(h.encryptionKeyId, container.encryptionKeyId, sizeof(h.encryptionKeyId));
  h.containerFlags = container.containerFlags;

  GrowableArray<uint8> headerSignature, blockSignature;
  if (isSigned) {
    // The reader takes blockCount digests without a count of their own, so the two arrays must
    // match.
    KEEL_CHECK_MSG(toc->blockDigests.Count() == toc->compressionBlocks.Count(),
                   "a signed table needs one digest per block");
    if (container.signingKey == nullptr) {
      return fail(OperationStatus(StatusCode::kSignatureInvalid,
                                  WideString(u"A signed container needs a signing key.")));
    }
    uint8 headerDigest[kDigest20Bytes], blocksDigest[kDigest20Bytes];
    // The digest covers the whole header, so every field must be final by here; a later change
    // would break the signature.
    Digest20(&h, sizeof(h), headerDigest);
    Digest20(toc->blockDigests.Data(), uint64(toc->blockDigests.Count()) * sizeof(BlockDigestRow),
             blocksDigest);
    SigningProvider* provider = GetSigningProvider();
    if (provider == nullptr) {
      return fail(OperationStatus(StatusCode::kSignatureInvalid,
                                  WideString(u"No signing provider is registered.")));
    }
    const int32 headerBytes = provider->SignDigest(ByteView{headerDigest, kDigest20Bytes},
                                                   headerSignature, container.signingKey);
    if (headerBytes < 1) {
      return fail(OperationStatus(StatusCode::kSignatureInvalid,
                                  WideString(u"Signing the table header failed.")));
    }
    const int32 blockBytes = provider->SignDigest(ByteView{blocksDigest, kDigest20Bytes},
                                                  blockSignature, container.signingKey);
    if (blockBytes < 1) {
      return fail(OperationStatus(StatusCode::kSignatureInvalid,
                                  WideString(u"Signing the block digests failed.")));
    }
    // The file holds one size for both signatures, and the reader takes that many bytes twice.
    KEEL_CHECK_MSG(headerBytes == blockBytes, "two signatures of different lengths");
    // Trims each array to the length the provider reported, since the array's count is what gets
    // written.
    headerSignature.SetCount(headerBytes);
    blockSignature.SetCount(blockBytes);
  }

  // Opened only after validation and signing have succeeded, so those failures leave an existing
  // file untouched.
  std::unique_ptr<FileHandle> file(Files()->OpenForWrite(fileName, false, true));
  if (!file) {
    return fail(WithName(StatusCode::kOpenFailed, u"Failed to create the table of contents ",
                         fileName));
  }
  bool written = file->Seek(0) && file->Write(&h, sizeof(h));
  // Does nothing once a write has failed, so the calls below need no checks of their own and the
  // result is tested once at the end. Elements go out as they lie in memory, which suits the row
  // types because they are plain byte arrays.
  auto writeArray = [&file, &written](const auto& array) {
    using Element = std::remove_reference_t<decltype(array[0])>;
    if (written && array.Count() > 0) {
      written = file->Write(array.Data(), int64(array.Count()) * int64(sizeof(Element)));
    }
  };
  // Chunk ids are converted with ToBytes, the counterpart of FromBytes in the reader, and not
  // written from memory like the rows.
  GrowableArray<uint8> idBytes;
  idBytes.AppendUnset(toc->chunkIds.Count() * ChunkId::kBytes);
  for (int32 i = 0; i < toc->chunkIds.Count(); ++i) toc->chunkIds[i].ToBytes(idBytes.Data() + i * ChunkId::kBytes);
  writeArray(idBytes);
  writeArray(toc->chunkLocations);
  writeArray(toc->compressionBlocks);
  writeArray(names);
  if (isSigned) {
    const int32 s = headerSignature.Count();
    written = written && file->Write(&s, 4);
    writeArray(headerSignature);
    writeArray(blockSignature);
    writeArray(toc->blockDigests);
  }
  if (indexed) writeArray(toc->directoryIndex);
  writeArray(toc->entryRecords);
  // Flushed before success is reported, so an error that surfaces only then still fails the call.
  if (!written || !file->Flush(true)) {
    return fail(WithName(StatusCode::kWriteFailed, u"Failed to write the table of contents ",
                         fileName));
  }
  // Writing began at 0 and ran straight through, so the position now equals the bytes written.
  const int64 size = file->Tell();
  *out = StatusOrValue<int64>::FromValue(size);
  return out;
}

OperationStatus CheckContainerLayout(const ContainerToc& toc, int64 dataFileSize,
                                     const char16* tablePath) {
  // Widened to 64 bits so that the product with the block count below cannot overflow.
  const int64 blockSize = toc.header.compressionBlockSize;
  const int32 blockCount = toc.compressionBlocks.Count();
  bool holdsBytes = blockCount > 0;
  for (const ChunkLocationRow& location : toc.chunkLocations) holdsBytes |= location.Length() > 0;
  // Readers divide by the block size whenever a chunk has bytes, blocks or not.
  if (holdsBytes && (blockSize == 0 || (blockSize & (blockSize - 1)) != 0)) {
    return WithName(StatusCode::kCorrupt, u"Bad compression block size in ", tablePath);
  }
  // With blocks, offsets count uncompressed bytes: 3 blocks of 65536 give a limit of 196608, so a
  // chunk at 131072 may be 65536 long but not 65537. Without blocks, chunks address the data file
  // directly.
  const int64 limit = blockCount > 0 ? blockSize * blockCount : dataFileSize;
  for (const ChunkLocationRow& location : toc.chunkLocations) {
    if (location.Offset() + location.Length() > limit) {
      return WithName(StatusCode::kCorrupt, u"A chunk lies outside the container's data: ",
                      tablePath);
    }
  }
  // Real blocks never share bytes, and the built-in formats give at most about a thousand
  // bytes for one: together these bound what a chunk can claim by the data file's size, so a
  // table cannot make a reader allocate more than its data could ever produce.
  constexpr int64 kBuiltInMaxRatio = 1032;  // deflate's limit; LZ4's is lower
  // Catches overlaps that the check of each block alone would miss: two blocks naming the same 112
  // bytes of a 112-byte file each fit, but their total of 224 does not.
  int64 storedTotal = 0;
  for (const CompressionBlockRow& block : toc.compressionBlocks) {
    const bool stored = block.MethodIndex() == 0;
    // The padded size must fit: a block at 160 with 100 compressed bytes needs a data file of at
    // least 272. A block may be empty, but one that yields bytes must also store some.
    bool plausible = block.FileOffset() + block.StoredSize() <= dataFileSize &&
                     block.MethodIndex() < toc.compressionMethods.Count() &&
                     block.UncompressedSize() <= blockSize &&
                     (block.UncompressedSize() == 0 || block.CompressedSize() > 0) &&
                     (!stored || block.UncompressedSize() <= block.CompressedSize());
    // Looks up the method only after the index has passed the check above. A zlib block of 65536
    // bytes needs at least 64 compressed ones, since 63 * 1032 is only 65016. Methods outside the
    // three formats get no ratio check here.
    if (plausible && !stored) {
      const NameValue& method = toc.compressionMethods[block.MethodIndex()];
      if (IsZlibFormat(method) || IsGzipFormat(method) || IsLz4Format(method)) {
        plausible = block.UncompressedSize() <= int64(block.CompressedSize()) * kBuiltInMaxRatio;
      }
    }
    storedTotal += block.StoredSize();
    if (!plausible || storedTotal > dataFileSize) {
      return WithName(StatusCode::kCorrupt, u"A compression block lies outside the data: ",
                      tablePath);
    }
  }
  return OperationStatus::Success();
}

// Reads exactly 20 bytes at expected, so the start of an entry record's 32-byte digest field can
// be passed as it is.
bool BytesMatchDigest(const void* data, uint64 size, const uint8* expected) {
  uint8 actual[kDigest20Bytes];
  Digest20(data, size, actual);
  return std::memcmp(actual, expected, kDigest20Bytes) == 0;
}

// Looks for the table only; a missing data file does not change the answer.
bool ContainerTableExists(const WideString& basePath) {
  WideString path(basePath);
  path.AppendFormatted(u"%s", kContainerTableExtension);
  return Files()->HasFile(path.Chars());
}

}  // namespace keel
