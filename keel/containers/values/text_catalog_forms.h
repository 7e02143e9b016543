// The plain records in which the keyed text catalogues write and read their texts with
// metadata through a structured stream: each a record of named fields, maps held by value.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/containers/values/dynamic_value.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/structured_serial_stream.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct TextWithMetadataForm {
  WideString text;
  DynamicValueMap metadata;
};

struct TextGroupContextForm {
  WideString key;
  WideString text;
  bool firstFlag = false;
  bool secondFlag = false;
  DynamicValueMap metadataA;
  DynamicValueMap metadataB;
};

struct TextGroupForm {
  WideString scope;
  TextWithMetadataForm text;
  GrowableArray<TextGroupContextForm> contexts;
};

// Each routine works on a slot of a structured stream, in the direction of its stream; the
// Serialize entry points open a structured view of a plain stream for it. A contexts array
// or map whose load fails keeps what it held; the fields read before the failure hold what
// was read.
void SerializeStructured(SerialNode node, TextWithMetadataForm& form);
void SerializeStructured(SerialNode node, TextGroupContextForm& form);
void SerializeStructured(SerialNode node, TextGroupForm& form);
SerialStream& TextWithMetadataFormSerialize(SerialStream& stream, TextWithMetadataForm& form);
SerialStream& TextGroupContextFormSerialize(SerialStream& stream, TextGroupContextForm& form);
SerialStream& TextGroupFormSerialize(SerialStream& stream, TextGroupForm& form);

}  // namespace keel
