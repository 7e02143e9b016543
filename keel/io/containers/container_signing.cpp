/*
 * Decides whether container tables must be signed, and checks the signatures of those that are. A
 * public-key source shared by the whole process sits behind a lock; while it is bound,
 * ReadContainerToc refuses unsigned tables and hands signed ones to VerifyContainerSignatures with
 * the key from ContainerVerificationKey. The registered signing provider builds that key once, so
 * source and provider must both be in place before the first table is checked.
 */
#include "keel/io/containers/container_signing.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/io/cache/extension_registry.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/container_toc.h"

namespace keel {

namespace {

struct KeySource {
  Lock lock;
  PublicKeySource source;
};

// Constructed on first use, so a source can be set even while other static objects are still being
// initialized.
KeySource& Source() {
  static KeySource source;
  return source;
}

OperationStatus Invalid(const char16* text) {
  return OperationStatus(StatusCode::kSignatureInvalid, WideString(text));
}

}  // namespace

void SetContainerPublicKeySource(PublicKeySource source) {
  KeySource& holder = Source();
  ScopedLock hold(holder.lock);
  holder.source = std::move(source);
}

bool IsContainerSignatureCheckActive() {
  KeySource& holder = Source();
  ScopedLock hold(holder.lock);
  return holder.source.IsBound();
}

// The first call fixes the answer for the process, null included: a source bound or replaced later
// does not change the key.
SigningKey ContainerVerificationKey() {
  // Made once for the process, however many tables are read at the same time.
  static const SigningKey key = []() -> SigningKey {
    PublicKeySource source;
    {
      // The source is copied under the lock and invoked after its release, so the callback does
      // not run with the lock held.
      KeySource& holder = Source();
      ScopedLock hold(holder.lock);
      source = holder.source;
    }
    if (!source.IsBound()) return nullptr;
    GrowableArray<uint8> a, c;
    source.Invoke(a, c);
    SigningProvider* provider = GetSigningProvider();
    if (provider == nullptr) return nullptr;
    return provider->MakeKey(ByteView{a.Data(), a.Count()}, ByteView{},
                             ByteView{c.Data(), c.Count()});
  }();
  return key;
}

SigningProvider* GetSigningProvider() {
  // Looked up on every call: a provider may unregister when its module unloads.
  GrowableArray<void*> providers;
  ExtensionRegistry::Get().Snapshot(NameValue::FromText(kSigningProviderFeature, NameMode::kAdd),
                                    &providers);
  if (providers.Count() == 0) return nullptr;
  return static_cast<SigningProvider*>(providers[providers.Count() - 1]);
}

OperationStatus* VerifyContainerSignatures(OperationStatus* out, SigningKey key,
                                           const ContainerToc* toc, ByteView blockDigests,
                                           ByteView headerSignature, ByteView blockDigestSignature) {
  if (key == nullptr) return &(*out = Invalid(u"No key to check the table's signatures."));
  SigningProvider* provider = GetSigningProvider();
  if (provider == nullptr) return &(*out = Invalid(u"No signing provider is registered."));
  GrowableArray<uint8> headerClaim, blocksClaim;
  // Both tests are needed: the reported length must be exactly 20, and the array must really hold
  // 20 bytes because memcmp below reads that many.
  if (provider->RecoverDigest(headerSignature, headerClaim, key) != kDigest20Bytes ||
      headerClaim.Count() < kDigest20Bytes) {
    return &(*out = Invalid(u"The table header's signature is malformed."));
  }
  if (provider->RecoverDigest(blockDigestSignature, blocksClaim, key) != kDigest20Bytes ||
      blocksClaim.Count() < kDigest20Bytes) {
    return &(*out = Invalid(u"The block digests' signature is malformed."));
  }
  uint8 headerDigest[kDigest20Bytes], blocksDigest[kDigest20Bytes];
  // Hashes the header as it stands in memory, so toc->header must still hold the bytes read from
  // the file.
  Digest20(&toc->header, sizeof(toc->header), headerDigest);
  Digest20(blockDigests.data, uint64(blockDigests.count), blocksDigest);
  if (std::memcmp(headerClaim.Data(), headerDigest, kDigest20Bytes) != 0) {
    return &(*out = Invalid(u"The table header does not match its signature."));
  }
  if (std::memcmp(blocksClaim.Data(), blocksDigest, kDigest20Bytes) != 0) {
    return &(*out = Invalid(u"The block digests do not match their signature."));
  }
  *out = OperationStatus::Success();
  return out;
}

}  // namespace keel
