// OperationStatus and StatusOrValue: the answers of every input/output, container and
// compression operation that can fail, with the one table of status codes they share.
#pragma once

#include <new>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct ChunkId;
class LocalizedText;
struct StatusWithText;

// The same numbers are the states of a read request, where 1 also means still pending.
enum class StatusCode : int32 {
  kSuccess = 0,
  kFailed = 1,  // also the code of a moved-from result
  kOpenFailed = 4,
  kReadFailed = 6,
  kWriteFailed = 7,
  kNotFound = 8,
  kCorrupt = 9,
  kInvalidArgument = 11,
  kSignatureInvalid = 12,
  kMissingKey = 13,
};

struct OperationStatus {
  static constexpr int32 kMessageUnits = 128;  // 127 units and a terminator

  OperationStatus() = default;
  OperationStatus(StatusCode statusCode) : code(static_cast<int32>(statusCode)) {}  // NOLINT
  explicit OperationStatus(int32 statusCode) : code(statusCode) {}
  // Keeps the first 127 units of the text; a longer text is cut, never refused.
  OperationStatus(int32 statusCode, const WideString& text);
  OperationStatus(StatusCode statusCode, const WideString& text)
      : OperationStatus(static_cast<int32>(statusCode), text) {}
  // The code and the first 127 units of the message. Also met as
  // OperationStatus::FromStatusWithText.
  explicit OperationStatus(const StatusWithText& status);

  // The process-wide success status every successful result carries a copy of.
  static const OperationStatus& Success();

  bool IsSuccess() const { return code == 0; }
  bool Is(StatusCode statusCode) const { return code == static_cast<int32>(statusCode); }
  // "<name> (<code>)", followed by ": <message>" when there is one.
  WideString ToText() const;
  // The status as a text for display: the code's name and the message through one fixed
  // format pattern, so that a culture's patterns and rebuilds apply to it.
  void ToText(LocalizedText* out) const;

  int32 code = 0;
  char16 message[kMessageUnits] = {};
};

// A status whose message may be of any length.
struct StatusWithText {
  explicit StatusWithText(int32 statusCode) : code(statusCode) {}
  StatusWithText(int32 statusCode, const WideString& text) : code(statusCode), message(text) {}

  int32 code;
  WideString message;
};

inline OperationStatus::OperationStatus(const StatusWithText& status)
    : OperationStatus(status.code, status.message) {}

// Logs the status text at the fatal level on ContainerIoLog and ends the process.
[[noreturn]] void ReportFatalStatus(const OperationStatus& status);

// A status and, while its code is 0, a value; an error result holds no value and owns
// nothing. Value types with their own counted references (SharedByteBufferRef) take and
// release them through their copy and move operations.
template <typename T>
class StatusOrValue {
 public:
  // A failure (code 1) until something is stored.
  StatusOrValue() : status_(StatusCode::kFailed) {}
  ~StatusOrValue() { Reset(); }

  static StatusOrValue FromValue(T value) {
    StatusOrValue result;
    result.status_ = OperationStatus::Success();
    new (&result.value_) T(std::move(value));
    return result;
  }
  // A zero code is a checked error: a success must carry a value.
  static StatusOrValue FromError(const OperationStatus& status) {
    KEEL_CHECK_MSG(status.code != 0, "an error result with the success code");
    StatusOrValue result;
    result.status_ = status;
    return result;
  }

  StatusOrValue(const StatusOrValue& other) : status_(other.status_) {
    if (other.status_.code == 0) new (&value_) T(other.value_);
  }
  // The source reads as a failure afterwards and never releases its former value.
  StatusOrValue(StatusOrValue&& other) noexcept : status_(other.status_) {
    if (other.status_.code == 0) {
      new (&value_) T(std::move(other.value_));
      other.value_.~T();
    }
    other.status_ = OperationStatus(StatusCode::kFailed);
  }
  StatusOrValue& operator=(const StatusOrValue& other) {
    if (this != &other) {
      Reset();
      new (this) StatusOrValue(other);
    }
    return *this;
  }
  StatusOrValue& operator=(StatusOrValue&& other) noexcept {
    if (this != &other) {
      Reset();
      new (this) StatusOrValue(std::move(other));
    }
    return *this;
  }

  const OperationStatus& Status() const { return status_; }
  int32 Code() const { return status_.code; }
  bool IsSuccess() const { return status_.code == 0; }
  WideString ToText() const { return status_.ToText(); }
  void ToText(LocalizedText* out) const { status_.ToText(out); }

  // The value; an error result ends the process through ReportFatalStatus.
  T* GetValueChecked() {
    if (status_.code != 0) ReportFatalStatus(status_);
    return &value_;
  }
  const T* GetValueChecked() const {
    if (status_.code != 0) ReportFatalStatus(status_);
    return &value_;
  }

 private:
  void Reset() {
    if (status_.code == 0) value_.~T();
    status_ = OperationStatus(StatusCode::kFailed);
  }

  OperationStatus status_;
  union {
    T value_;
  };
};

// The default answers of queries an implementation does not provide: code 1 with a fixed
// message; for a chunk query, code 11 when the id is zero.
OperationStatus UnsupportedQueryStatus();
OperationStatus UnsupportedChunkQueryStatus(const ChunkId& id);

template <typename T>
StatusOrValue<T> UnsupportedQueryResult() {
  return StatusOrValue<T>::FromError(UnsupportedQueryStatus());
}
template <typename T>
StatusOrValue<T> UnsupportedChunkQueryResult(const ChunkId& id) {
  return StatusOrValue<T>::FromError(UnsupportedChunkQueryStatus(id));
}

}  // namespace keel
