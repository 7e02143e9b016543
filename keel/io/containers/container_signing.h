// Signatures of container tables: the signing provider interface (an implementation from
// outside, found in the ExtensionRegistry), the public-key source and the signature check.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"
#include "keel/io/containers/operation_status.h"

namespace keel {

struct ContainerToc;

struct ByteView {
  const uint8* data = nullptr;
  int32 count = 0;
};

// A provider's key; null is no key.
using SigningKey = void*;

// The feature name providers register under (with a SigningProvider* as the implementation).
inline constexpr const char16* kSigningProviderFeature = u"ContainerSigning";

class SigningProvider {
 public:
  virtual ~SigningProvider() = default;
  virtual SigningKey MakeKey(ByteView a, ByteView b, ByteView c) = 0;
  // Signs a 20-byte digest; returns the bytes written to output.
  virtual int32 SignDigest(ByteView input, GrowableArray<uint8>& output, SigningKey key) = 0;
  // The digest a signature carries; returns the bytes written to output.
  virtual int32 RecoverDigest(ByteView input, GrowableArray<uint8>& output, SigningKey key) = 0;
};

// The public-key source: while one is set, tables must be signed and their signatures are
// checked. It fills the two key parts handed to SigningProvider::MakeKey (as a and c). The
// key is made once, on the first check, and kept for the process.
using PublicKeySource = BoundFunction<void(GrowableArray<uint8>& a, GrowableArray<uint8>& c)>;
void SetContainerPublicKeySource(PublicKeySource source);  // an unbound one ends the checks
bool IsContainerSignatureCheckActive();
// The key made from the source (made on the first call); null without a source.
SigningKey ContainerVerificationKey();

// The first provider registered; null while none is (signing and checking then answer 12).
SigningProvider* GetSigningProvider();

// Code 12 unless both signatures carry the digests of the table's header and block digests.
OperationStatus* VerifyContainerSignatures(OperationStatus* out, SigningKey key,
                                           const ContainerToc* toc, ByteView blockDigests,
                                           ByteView headerSignature, ByteView blockDigestSignature);

}  // namespace keel
