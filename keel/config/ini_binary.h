// The binary form of ini documents and of the configuration store, one routine per type for
// both directions (the stream's loading flag decides): maps as their live count and their
// live elements in slot order, flags as native 4-byte words, texts and names in the stream's
// own forms. Reading rebuilds every map's buckets.
#pragma once

#include "keel/config/ini_document.h"
#include "keel/config/ini_store.h"
#include "keel/strings/serial_stream.h"

namespace keel {

// A document read from a stream may hold a baseline, which may hold one in turn; deeper
// nesting than this fails the stream.
inline constexpr int32 kMaxBaselineDepth = 64;

// Reading replaces the object's contents (a document's baseline is created when the stream
// has one). A stream whose counts exceed the bytes left, or whose baselines nest too deep,
// is marked failed; every map whose load failed then holds what it held before, and the
// fields read before the failure hold what was read.
SerialStream& SerializeIniDocument(SerialStream& stream, IniDocument& document);
SerialStream& SerializeIniSection(SerialStream& stream, IniSection& section);
SerialStream& SerializeIniFileMap(SerialStream& stream, IniStore::FileMap& files);
// The store's own form: the file map, both flags and the origin byte.
SerialStream& SerializeIniStore(SerialStream& stream, IniStore& store);

}  // namespace keel
