/*
 * Checks ProcessExists with live, ended and impossible process numbers, and compares the hashed
 * identity text with an MD5 computed independently through OpenSSL.
 */
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "keel/platform/machine_identity.h"
#include "keel/platform/platform_information.h"
#include "keel/platform/process_state_object.h"

namespace keel {
namespace {

TEST(ProcessIdentityTest, ProcessExistsForRunningProcessesOnly) {
  const pid_t child = fork();
  // _exit ends the child without running the exit handlers or flushing the stdio buffers it
  // inherited from the test process.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still occupies its number, so the check must come after
  // this.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const struct {
    uint32 number;
    bool exists;
  } cases[] = {
      {PlatformNumber(), true},
      {static_cast<uint32>(getppid()), true},
      {static_cast<uint32>(child), false},  // ended and reaped
      {0, false},                           // not a process: the caller's group for kill
      {0x80000000u, false},                 // negative as a pid: a process group
      {0xffffffffu, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessExists(c.number), c.exists) << c.number;
}

TEST(ProcessIdentityTest, TheHashedIdentityIsTheMd5OfTheIdentityText) {
  WideString identity;
  GetProcessStateObject().IdentityText(&identity);
  WideString hashed;
  GetProcessStateObject().HashedIdentityText(&hashed);
  // The same limit as in HashedIdentityText: a text of at most one unit has no hash.
  if (identity.Len() <= 1) {
    EXPECT_TRUE(hashed.IsEmpty());
    return;
  }
  std::string narrow;
  for (const char16* c = identity.Chars(); *c != 0; ++c) narrow.push_back(static_cast<char>(*c));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  ASSERT_EQ(EVP_Digest(narrow.data(), narrow.size(), digest, &size, EVP_md5(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[3];
    // Padding to two digits matters: a byte of 10 must give "0a", not "a".
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  std::string got;
  for (const char16* c = hashed.Chars(); *c != 0; ++c) got.push_back(static_cast<char>(*c));
  EXPECT_EQ(got, hex);
}

}  // namespace
}  // namespace keel
