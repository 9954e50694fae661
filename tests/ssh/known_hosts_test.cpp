// The trusted-host document in memory: verdicts, accepting keys, and the file format.
#include "ssh/known_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinvale::ssh {
namespace {

// Checks the trusted-host document without touching the disk. Hosts map an id of the form
// host:port to a list of algorithm and fingerprint pairs; evaluate looks a key up in that list,
// trust rewrites it, and serialize and parse turn the whole map into JSON and back. Some tests
// fill the map directly to get lists that trust itself would not leave behind, such as one with an
// algorithm twice.
constexpr const char* kEd = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr const char* kEdNew = "SHA256:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
constexpr const char* kEcdsa = "SHA256:CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";

// IPv6 addresses get no brackets, so in "::1:22" the port is what follows the last colon. An empty
// host and port 0 still give an id, ":0", rather than an error.
TEST(HostIdTest, TrimsAndLowerCasesTheHostAndKeepsThePort) {
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* id;
  };
  const Case cases[] = {
      {"example.com", 22, "example.com:22"},
      {"  Example.COM\t", 22, "example.com:22"},
      {"example.com", 2222, "example.com:2222"},
      {"::1", 22, "::1:22"},
      {"FE80::1", 65535, "fe80::1:65535"},
      {"", 0, ":0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(host_id(c.host, c.port), c.id);
  }
}

TEST(KnownHostsTest, EvaluateGoesByTheFirstEntryOfTheSameAlgorithm) {
  KnownHosts hosts;
  // Set directly, because trust would keep just one entry per algorithm. The second key is offered
  // in one case and still counts as changed, since the first entry differs from it.
  hosts.hosts["a:22"] = {{"ssh-ed25519", kEd}, {"ssh-ed25519", kEdNew}};
  // A host with an empty list is judged like a host that is absent.
  hosts.hosts["empty:22"] = {};
  struct Case {
    const char* what;
    const char* id;
    const char* algorithm;
    const char* fingerprint;
    HostKeyStatus expected;
  };
  const Case cases[] = {
      {"same key", "a:22", "ssh-ed25519", kEd, HostKeyStatus::trusted()},
      {"other key, first entry decides", "a:22", "ssh-ed25519", kEdNew, HostKeyStatus::changed(kEd)},
      {"other algorithm never changes", "a:22", "ecdsa-sha2-nistp256", kEd, HostKeyStatus::unknown()},
      {"unknown host", "b:22", "ssh-ed25519", kEd, HostKeyStatus::unknown()},
      {"other port", "a:2222", "ssh-ed25519", kEd, HostKeyStatus::unknown()},
      {"ids compare exactly", "A:22", "ssh-ed25519", kEd, HostKeyStatus::unknown()},
      {"algorithms compare exactly", "a:22", "SSH-ED25519", kEd, HostKeyStatus::unknown()},
      {"empty list", "empty:22", "ssh-ed25519", kEd, HostKeyStatus::unknown()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hosts.evaluate(c.id, c.algorithm, c.fingerprint), c.expected);
  }
}

TEST(KnownHostsTest, TrustReplacesTheAlgorithmsEntryAndMovesItToTheEnd) {
  KnownHosts hosts;
  hosts.trust("a:22", "ssh-ed25519", kEd);
  hosts.trust("a:22", "ecdsa-sha2-nistp256", kEcdsa);
  EXPECT_EQ(hosts.hosts["a:22"], (std::vector<HostKeyEntry>{{"ssh-ed25519", kEd}, {"ecdsa-sha2-nistp256", kEcdsa}}));

  // The old ed25519 entry is removed and the new one appended, so the ecdsa entry moves up to the
  // front.
  hosts.trust("a:22", "ssh-ed25519", kEdNew);
  EXPECT_EQ(hosts.hosts["a:22"],
            (std::vector<HostKeyEntry>{{"ecdsa-sha2-nistp256", kEcdsa}, {"ssh-ed25519", kEdNew}}));
  EXPECT_EQ(hosts.evaluate("a:22", "ssh-ed25519", kEdNew), HostKeyStatus::trusted());

  // A hand-edited list with the algorithm twice keeps one entry after a trust.
  hosts.hosts["b:22"] = {{"ssh-ed25519", kEd}, {"ssh-rsa", kEcdsa}, {"ssh-ed25519", kEdNew}};
  // Both ed25519 entries go, which leaves ssh-rsa, and the new one is appended: three entries
  // become two.
  hosts.trust("b:22", "ssh-ed25519", kEd);
  EXPECT_EQ(hosts.hosts["b:22"], (std::vector<HostKeyEntry>{{"ssh-rsa", kEcdsa}, {"ssh-ed25519", kEd}}));
}

TEST(KnownHostsTest, SerializesPrettyPrintedWithIdsInByteOrderAndNoFinalNewline) {
  KnownHosts hosts;
  EXPECT_EQ(hosts.serialize(), "{\n  \"hosts\": {}\n}");

  hosts.trust("zeta:22", "ssh-ed25519", kEd);
  // The fingerprint holds a quote, a backslash and a line break, so the expected text below shows
  // each of them escaped. 'Z' is 0x5A, before 'e' (0x65) and 'z' (0x7A).
  hosts.trust("Zed:22", "ssh-rsa", "q\"uote\\back\nline");  // upper case sorts first byte-wise
  hosts.trust("zeta:22", "ecdsa-sha2-nistp256", kEcdsa);
  // An empty list is written as [] and its host is not dropped.
  hosts.hosts["empty:22"] = {};
  EXPECT_EQ(hosts.serialize(),
            "{\n"
            "  \"hosts\": {\n"
            "    \"Zed:22\": [\n"
            "      {\n"
            "        \"algorithm\": \"ssh-rsa\",\n"
            "        \"fingerprint\": \"q\\\"uote\\\\back\\nline\"\n"
            "      }\n"
            "    ],\n"
            "    \"empty:22\": [],\n"
            "    \"zeta:22\": [\n"
            "      {\n"
            "        \"algorithm\": \"ssh-ed25519\",\n"
            "        \"fingerprint\": \"" + std::string(kEd) + "\"\n"
            "      },\n"
            "      {\n"
            "        \"algorithm\": \"ecdsa-sha2-nistp256\",\n"
            "        \"fingerprint\": \"" + std::string(kEcdsa) + "\"\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(KnownHostsTest, TextThatIsNotUtf8CannotBeSerialized) {
  KnownHosts hosts;
  // The byte 0xFF cannot occur in UTF-8. Trust takes it without complaint, and the error appears
  // only when the document is serialized.
  hosts.trust("a:22", "ssh-ed25519", "\xff");
  try {
    hosts.serialize();
    FAIL() << "serialized invalid UTF-8";
  } catch (const KnownHostsWriteError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to serialize known hosts: ", 0), 0u) << e.what();
  }
}

TEST(KnownHostsTest, ParsingReadsWhatSerializingWroteAndIgnoresOtherMembers) {
  KnownHosts hosts;
  hosts.trust("b:22", "ssh-ed25519", kEd);
  // The two bytes 0xC3 0xA9 are valid UTF-8 for one letter, so text beyond ASCII has to survive
  // the round trip.
  hosts.trust("a:2222", "ssh-rsa", "caf\xc3\xa9");
  hosts.trust("a:2222", "ssh-ed25519", kEdNew);
  // The comparison covers the order inside each list as well: a:2222 must come back with ssh-rsa
  // before ssh-ed25519.
  EXPECT_EQ(KnownHosts::parse(hosts.serialize()).hosts, hosts.hosts);

  const auto extra = KnownHosts::parse(
      R"({"version":2,"hosts":{"b:22":[{"comment":"x","fingerprint":"f","algorithm":"a"}],"a:22":[]},"more":[1]})");
  // Members of an entry are found by name, so fingerprint may stand before algorithm. The map puts
  // a:22 first although the text has it second, and its empty list is kept.
  EXPECT_EQ(extra.hosts, (std::map<std::string, std::vector<HostKeyEntry>>{{"a:22", {}}, {"b:22", {{"a", "f"}}}}));
  // Other members may repeat; rewriting drops them and sorts the ids.
  EXPECT_EQ(KnownHosts::parse(R"({"x":1,"x":2,"hosts":{}})").serialize(), "{\n  \"hosts\": {}\n}");
}

TEST(KnownHostsTest, RefusesTextThatIsNotAWholeDocument) {
  // Each text breaks one rule, and a single bad entry refuses the whole document instead of being
  // skipped. Repeated members are refused where the store reads them, as with "hosts" and
  // "algorithm"; a repeated unknown member is accepted in the test above.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"invalid JSON", "{\"hosts\": {"},
      {"not UTF-8", "{\"hosts\":{\"a\xff:22\":[]}}"},
      {"not an object", "[]"},
      {"no hosts", "{}"},
      {"hosts twice", R"({"hosts":{},"hosts":{}})"},
      {"hosts not an object", R"({"hosts":[]})"},
      {"list not an array", R"({"hosts":{"a:22":{}}})"},
      {"entry not an object", R"({"hosts":{"a:22":["ssh-ed25519"]}})"},
      {"entry without fingerprint", R"({"hosts":{"a:22":[{"algorithm":"ssh-ed25519"}]}})"},
      {"entry without algorithm", R"({"hosts":{"a:22":[{"fingerprint":"f"}]}})"},
      {"fingerprint not a string", R"({"hosts":{"a:22":[{"algorithm":"a","fingerprint":5}]}})"},
      {"algorithm twice", R"({"hosts":{"a:22":[{"algorithm":"a","algorithm":"b","fingerprint":"f"}]}})"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    // Broken JSON and valid JSON of the wrong shape raise the same exception type, so callers need
    // just one handler for damage.
    EXPECT_THROW(KnownHosts::parse(text), DamagedKnownHostsFile);
  }
}

}  // namespace
}  // namespace brinvale::ssh
