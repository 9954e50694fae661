/*
 * Tests the decision check() makes from a command, a window name and whether the call is local. A
 * table of single cases compares verdict and reason text, while a second test walks the records of
 * grants(), so a granted key needs no case of its own. In the cases, "plugin:" commands need a
 * grant that matches command and window exactly, other commands are dispatched from either window,
 * and remote calls are refused. The last test pins the size of the table, so adding or removing a
 * grant means updating its counts.
 */
#include "app/permissions.h"

#include <gtest/gtest.h>

#include <ostream>

#include <set>
#include <string>

namespace brinvale::app::permissions {
namespace {

struct CheckCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* command;
  const char* window;
  bool local;
  Verdict verdict;
  // Empty for admitted and dispatched calls; a refusal gives its full text, command included.
  const char* reason;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, Decides) {
  const CheckCase& c = GetParam();
  const Decision d = check(c.command, c.window, c.local);
  EXPECT_EQ(d.verdict, c.verdict);
  EXPECT_EQ(d.reason, c.reason);
}

constexpr Verdict admit = Verdict::AdmitBuiltin;
constexpr Verdict dispatch = Verdict::Dispatch;
constexpr Verdict refuse = Verdict::Refuse;

// The near misses differ from a grant by little: "Main" by case, "main2" and "mai" by length,
// "is_max" by being a prefix of "is_maximized". The tray pair shows the order of the checks: from
// "main" the grant matches and the missing plugin is reported, from "other" the ACL refuses first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Check,
    ::testing::Values(
        CheckCase{"StartDragging", "plugin:window|start_dragging", "main", true, admit, ""},
        CheckCase{"OneRecordKey", "plugin:menu|set_as_windows_menu_for_nsapp", "main", true, admit, ""},
        CheckCase{"TwoRecordKey", "plugin:window|inner_size", "main", true, admit, ""},
        CheckCase{"ThreeRecordKey", "plugin:window|is_maximized", "main", true, admit, ""},
        CheckCase{"ShellVersion", "plugin:app|shell_version", "main", true, admit, ""},
        CheckCase{"ClipboardText", "plugin:clipboard-manager|read_text", "main", true, admit, ""},
        CheckCase{"ClipboardTextRemote", "plugin:clipboard-manager|read_text", "main", false, refuse,
                  "Command plugin:clipboard-manager|read_text not allowed by ACL"},
        CheckCase{"ClipboardWriteIsNotGranted", "plugin:clipboard-manager|write_text", "main", true, refuse,
                  "Command plugin:clipboard-manager|write_text not allowed by ACL"},
        CheckCase{"SetTitleIsNotGranted", "plugin:window|set_title", "main", true, refuse,
                  "Command plugin:window|set_title not allowed by ACL"},
        CheckCase{"LogIsNotGranted", "plugin:log|log", "main", true, refuse,
                  "Command plugin:log|log not allowed by ACL"},
        CheckCase{"WindowCaseMatters", "plugin:window|close", "Main", true, refuse,
                  "Command plugin:window|close not allowed by ACL"},
        CheckCase{"WindowLonger", "plugin:window|is_maximized", "main2", true, refuse,
                  "Command plugin:window|is_maximized not allowed by ACL"},
        CheckCase{"WindowShorter", "plugin:event|listen", "mai", true, refuse,
                  "Command plugin:event|listen not allowed by ACL"},
        CheckCase{"RemoteBuiltin", "plugin:window|inner_size", "main", false, refuse,
                  "Command plugin:window|inner_size not allowed by ACL"},
        CheckCase{"PrefixOfAKey", "plugin:window|is_max", "main", true, refuse,
                  "Command plugin:window|is_max not allowed by ACL"},
        CheckCase{"BarePrefix", "plugin:", "main", true, refuse, "Command plugin: not allowed by ACL"},
        CheckCase{"TrayHasNoPlugin", "plugin:tray|new", "main", true, refuse, "plugin tray not found"},
        CheckCase{"TrayFromOtherWindowIsAnAclRefusal", "plugin:tray|new", "other", true, refuse,
                  "Command plugin:tray|new not allowed by ACL"},
        CheckCase{"OwnCommandMain", "sftp_list", "main", true, dispatch, ""},
        CheckCase{"OwnCommandAnyWindow", "sftp_list", "elsewhere", true, dispatch, ""},
        CheckCase{"OwnCommandRemote", "sftp_list", "main", false, refuse,
                  "Command sftp_list not allowed by ACL"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Permissions, EveryGrantedKeyIsAdmittedFromMainOnly) {
  for (const Grant& g : grants()) {
    // The calls below pass "main" and local for each record, which only fits while all grants have
    // this origin and window.
    EXPECT_EQ(g.origin, GrantOrigin::Local);
    EXPECT_EQ(g.window, "main");
    // Tray keys are in the table but still refused, because a grant alone does not provide the
    // plugin.
    const Verdict expected =
        g.command.starts_with("plugin:tray|") ? Verdict::Refuse : Verdict::AdmitBuiltin;
    EXPECT_EQ(check(g.command, "main", true).verdict, expected) << g.command;
    EXPECT_EQ(check(g.command, "main", false).verdict, Verdict::Refuse) << g.command;
  }
}

TEST(Permissions, TableHoldsAHundredAndOneKeysInOneHundredThirtyRecords) {
  // Holds views into the table's text, not copies. A command may have several records: 130 records
  // with 101 distinct keys leave 29 that repeat a command.
  std::set<std::string_view> keys;
  for (const Grant& g : grants()) keys.insert(g.command);
  EXPECT_EQ(keys.size(), 101u);
  EXPECT_EQ(grants().size(), 130u);
}

}  // namespace
}  // namespace brinvale::app::permissions
