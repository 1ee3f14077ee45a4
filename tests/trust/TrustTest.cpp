// Keys, signatures and release statements in minisign's format, against the real minisign.
#include <gtest/gtest.h>

#include "tests/support/TempDir.h"
#include "trust/Base64.h"
#include "trust/KeyList.h"
#include "trust/Minisign.h"
#include "trust/ReleaseStatement.h"

namespace wyn {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::WriteFile;

// A key pair made by minisign itself; with a password when one is given (it reads it from
// its standard input when that is no terminal).
void MakeKeys(const std::string& name, const std::string& password = {}) {
  // With no password minisign runs with -W and makes a key without one; otherwise the password is
  // printed twice, each followed by a newline, into minisign's standard input, so it must hold no
  // single quote of its own.
  const std::string command = password.empty()
                                  ? "minisign -G -W -p " + name + ".pub -s " + name + ".key"
                                  : "printf '" + password + "\\n" + password + "\\n' | minisign -G -p " + name +
                                        ".pub -s " + name + ".key";
  // A failed ASSERT here returns only from MakeKeys, not from the test, so the test goes on and
  // fails at the first parse of the missing key file.
  ASSERT_EQ(RunCommand(command + " >/dev/null"), 0) << "is minisign installed?";
}

// Each direction is checked against the real minisign binary: a signature made by Sign must pass
// minisign -V, and one made by minisign -S must pass VerifyComment and VerifyData.
TEST(Minisign, SignaturesOfEitherToolVerifyWithTheOther) {
  test::ScopedWorkDir dir;
  MakeKeys("publisher");
  MakeKeys("stranger");
  minisign::PublicKey key, stranger;
  ASSERT_TRUE(minisign::ParsePublicKey(ReadFile("publisher.pub"), key));
  ASSERT_TRUE(minisign::ParsePublicKey(ReadFile("stranger.pub"), stranger));
  // KeyIdText must give the same text minisign writes into the .pub file for this key.
  EXPECT_NE(ReadFile("publisher.pub").find(minisign::KeyIdText(key.keyId)), std::string::npos)
      << "the key ID as minisign prints it";
  minisign::PublicKey fromLine;
  ASSERT_TRUE(minisign::ParsePublicKey(minisign::FormatPublicKeyLine(key), fromLine));
  EXPECT_EQ(fromLine.key, key.key);

  // Signed here, verified by minisign.
  const std::string data = test::RandomBytes(100000, 1);
  WriteFile("data.bin", data);
  minisign::SecretKey secret;
  ASSERT_TRUE(minisign::LoadSecretKey(ReadFile("publisher.key"), "", secret));
  // The trusted comment given is a release statement line in the form ParseStatement reads.
  const minisign::Signature ours = minisign::Sign(secret, data, "wyn-release counter=1 timestamp=5 expires=0 release=v1");
  WriteFile("data.bin.minisig", minisign::FormatSignature(ours, "signed by a test"));
  // Without -x, minisign looks for the signature in data.bin.minisig, the file just written.
  EXPECT_EQ(RunCommand("minisign -Vm data.bin -p publisher.pub >/dev/null"), 0);

  // Signed by minisign, verified here.
  ASSERT_EQ(RunCommand("minisign -S -s publisher.key -m data.bin -x theirs.sig -t 'a trusted comment' >/dev/null"), 0);
  minisign::Signature theirs;
  ASSERT_TRUE(minisign::ParseSignature(ReadFile("theirs.sig"), theirs));
  EXPECT_EQ(theirs.trustedComment, "a trusted comment");
  // VerifyComment checks the signature over the trusted comment, VerifyData the one over the data;
  // minisign's own output must pass both.
  EXPECT_EQ(minisign::VerifyComment(theirs, key), minisign::Verdict::Valid);
  EXPECT_EQ(minisign::VerifyData(theirs, key, data), minisign::Verdict::Valid);
  // A trusted comment's line that ends in carriage returns: minisign reads the line to its
  // first one, and so is it read here, every time it is read.
  std::string crs = ReadFile("theirs.sig");
  // The inner find lands on the newline before the trusted comment line; from one past it, the
  // outer find gives the newline that ends that line, and the two carriage returns go in just
  // before it.
  crs.insert(crs.find('\n', crs.find("\ntrusted comment: ") + 1), "\r\r");
  WriteFile("crs.sig", crs);
  EXPECT_EQ(RunCommand("minisign -Vm data.bin -x crs.sig -p publisher.pub >/dev/null"), 0);
  minisign::Signature read, readAgain;
  ASSERT_TRUE(minisign::ParseSignature(crs, read));
  EXPECT_EQ(read.trustedComment, "a trusted comment");
  EXPECT_EQ(minisign::VerifyComment(read, key), minisign::Verdict::Valid);
  // Formatting the parsed signature and parsing it again must keep the comment as read, with no
  // carriage return carried into it.
  ASSERT_TRUE(minisign::ParseSignature(minisign::FormatSignature(read, "again"), readAgain));
  EXPECT_EQ(readAgain.trustedComment, read.trustedComment);

  // What does not verify, and why.
  std::string changed = data;
  changed[500] ^= 1;
  EXPECT_EQ(minisign::VerifyData(theirs, key, changed), minisign::Verdict::BadSignature);
  minisign::Signature edited = theirs;
  edited.trustedComment = "another comment";
  EXPECT_EQ(minisign::VerifyComment(edited, key), minisign::Verdict::BadSignature);
  // A signature under a key with another ID is reported as OtherKey, apart from BadSignature, by
  // both checks.
  EXPECT_EQ(minisign::VerifyComment(theirs, stranger), minisign::Verdict::OtherKey);
  EXPECT_EQ(minisign::VerifyData(theirs, stranger, data), minisign::Verdict::OtherKey);
  std::string why;
  // The empty text, a too short one and a body that is no base64 must each fail both parsers; why
  // is overwritten on each call, so after the loop it holds the last ParseSignature's message.
  for (const char* text : {"", "RWQ", "untrusted comment: x\nnot base64!\n"}) {
    minisign::PublicKey nothing;
    EXPECT_FALSE(minisign::ParsePublicKey(text, nothing, &why)) << text;
    minisign::Signature none;
    EXPECT_FALSE(minisign::ParseSignature(text, none, &why)) << text;
  }
  EXPECT_EQ(why, "not a minisign signature");
}

// Loading with no password, a wrong one and the right one must each give its own result and
// message.
TEST(Minisign, PasswordProtectedSecretKeys) {
  test::ScopedWorkDir dir;
  MakeKeys("locked", "open sesame");
  const std::string text = ReadFile("locked.key");
  EXPECT_TRUE(minisign::IsEncryptedSecretKey(text));
  minisign::SecretKey secret;
  std::string why;
  EXPECT_FALSE(minisign::LoadSecretKey(text, "", secret, &why));
  EXPECT_EQ(why, "the secret key is protected by a password, and none was given");
  EXPECT_FALSE(minisign::LoadSecretKey(text, "open sesam", secret, &why));
  EXPECT_EQ(why, "the password of the secret key is wrong");
  ASSERT_TRUE(minisign::LoadSecretKey(text, "open sesame", secret, &why)) << why;
  minisign::PublicKey key;
  ASSERT_TRUE(minisign::ParsePublicKey(ReadFile("locked.pub"), key));
  // The loaded key's ID matches the public key, and a signature made with it verifies under that
  // key, so the pair was decrypted as a whole.
  EXPECT_EQ(secret.keyId, key.keyId);
  EXPECT_EQ(minisign::VerifyData(minisign::Sign(secret, "data", "c"), key, "data"), minisign::Verdict::Valid);
}

TEST(ReleaseStatement, OneLineBothWays) {
  // The expiry is 86400 seconds, one day, after the timestamp.
  ReleaseStatement s{7, 1800000000, 1800086400, "1.0.3 final, with spaces"};
  const std::string line = FormatStatement(s);
  // The release text stands last and takes the rest of the line, so its spaces and comma need no
  // quoting.
  EXPECT_EQ(line, "wyn-release counter=7 timestamp=1800000000 expires=1800086400 release=1.0.3 final, with spaces");
  ReleaseStatement back;
  ASSERT_TRUE(ParseStatement(line, back));
  EXPECT_EQ(back.counter, 7u);
  EXPECT_EQ(back.expires, 1800086400);
  EXPECT_EQ(back.release, s.release);
  for (const char* bad : {"timestamp:1 file:VerComp.dat", "wyn-release counter=x timestamp=1 expires=0 release=a",
                          "wyn-release counter=1 timestamp=1 release=a", "wyn-release counter=-1 timestamp=1 expires=0 release=a",
                          "wyn-release counter=1 counter=2 timestamp=1 expires=0 release=a",
                          "wyn-release counter=1 timestamp=1 expires=0 later release=a", "wyn-release counter=1 timestamp=1 expires=0"})
    EXPECT_FALSE(ParseStatement(bad, back)) << bad;
  // Members of a later publisher, wherever they stand before the release, are read past.
  ASSERT_TRUE(ParseStatement("wyn-release mirrors=3 counter=8 timestamp=1 expires=0 channel=beta size=9 release=a b=c", back));
  // The unknown members mirrors and size were passed over, channel was read, and release took
  // everything after its =, b=c included.
  EXPECT_EQ(back.counter, 8u);
  EXPECT_EQ(back.channel, "beta");
  EXPECT_EQ(back.release, "a b=c");
  KeyListStatement list;
  EXPECT_TRUE(ParseKeyListStatement("wyn-keys counter=2 timestamp=1 expires=0 purpose=game", list));
  EXPECT_EQ(list.counter, 2u);
  SizesStatement sizes{4, 1000, 5000, "r 4"}, sizesBack;
  ASSERT_TRUE(ParseSizes(FormatSizes(sizes), sizesBack));
  EXPECT_EQ(FormatSizes(sizesBack), "wyn-sizes counter=4 manifest=1000 unpacked=5000 release=r 4");
  EXPECT_EQ(UtcText(1800000000), "2027-01-15 08:00 UTC");
}

// Only the text EncodeBase64 makes is base64: what the block decoder would let through is not.
TEST(Base64, OnlyCanonicalTextDecodes) {
  const struct {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"YWJj", true, "abc"},
      {"YWI=", true, "ab"},
      {"YQ==", true, "a"},
      {"", false, ""},
      {"    ", false, ""},
      {"====", false, ""},
      {"=WJj", false, ""},
      {"YW=j", false, ""},
      {"YQ==YWJj", false, ""},
      {"YR==", false, ""},  // bits beyond the last byte
      {"YWJ=", false, ""},
      {" YWJj", false, ""},
      {"YWJj ", false, ""},
      {"YW\nJ", false, ""},
      {"YWJ", false, ""},
      {"YW*j", false, ""},
  };
  for (const auto& c : cases) {
    // The sentinel shows that a failed decode leaves the output as it was, while a good one
    // replaces it.
    std::string bytes = "untouched";
    EXPECT_EQ(DecodeBase64(c.text, bytes), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(bytes, c.ok ? std::string(c.bytes) : "untouched") << c.text;
  }
  // Sizes 1 to 39 cover each remainder of the size modulo 3, so encoded text with no, one and two
  // padding characters must all decode back.
  for (size_t size = 1; size < 40; ++size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 37 + 11);
    std::string back;
    ASSERT_TRUE(DecodeBase64(EncodeBase64(bytes), back)) << size;
    EXPECT_EQ(back, bytes);
  }
}

}  // namespace
}  // namespace wyn
