// Key names of scripted runs.
#include <gtest/gtest.h>

#include <string>

#include "host/front_end/keys.hpp"

namespace {

TEST(KeyNames, MapToTheCodesTheKeyboardBiosReports) {
  struct Case {
    const char* name;
    pc::Key key;
  };
  const Case cases[] = {
      {"Esc", {27, 0x01}}, {"Up", {0, 0x48}},   {"Down", {0, 0x50}}, {"PgUp", {0, 0x49}}, {"PgDn", {0, 0x51}},
      {"Home", {0, 0x47}}, {"End", {0, 0x4F}},  {"F1", {0, 0x3B}},   {"F10", {0, 0x44}},  {"Enter", {13, 0x1C}},
      {"H", {'H', 0}},     {"~", {'~', 0}},     {"^C", {3, 0}},      {"^Z", {26, 0}},     {"0x00", {0, 0}},
      {"0xff", {0xFF, 0}}, {"F11", {0, 0x85}}, {"F12", {0, 0x86}},
      // With modifiers, as the BIOS reports them: Shift leaves the cursor keys alone, Alt wins
      // over Ctrl, Ctrl over Shift.
      {"Shift+Up", {0, 0x48}}, {"Ctrl+Up", {0, 0x8D}}, {"Alt+Up", {0, 0x98}}, {"Ctrl+PgDn", {0, 0x76}},
      {"Shift+F1", {0, 0x54}}, {"Ctrl+F10", {0, 0x67}}, {"Alt+F12", {0, 0x8C}}, {"Shift+Tab", {0, 0x0F}},
      {"Ctrl+Enter", {10, 0x1C}}, {"Ctrl+Backspace", {0x7F, 0x0E}}, {"Alt+Esc", {0, 0x01}},
      {"Ctrl+Alt+Del", {0, 0xA3}}, {"Shift+Ctrl+Home", {0, 0x77}}, {"Alt+x", {0, 0x2D}}, {"Alt+Q", {0, 0x10}},
      {"Alt+1", {0, 0x78}}, {"Alt+0", {0, 0x81}}, {"+", {'+', 0}},
  };
  for (const Case& c : cases) {
    const auto key = host::key_from_name(c.name);
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(*key, c.key) << c.name;
  }
  for (const char* bad : {"", "esc", "^a", "0x1", "0xZZ", "F13", "ab", " ", "Ctrl+", "Alt+Alt+x", "Ctrl+x", "Alt+-",
                          "Shift+a", "Alt+^A", "Up+Ctrl"}) {
    EXPECT_FALSE(host::key_from_name(bad)) << bad;
  }
}

// Each key of the table is found by its name and its id, and gives the BIOS's code with each
// modifier.
TEST(PcKeys, EachKeyByNameAndIdWithEachModifier) {
  for (std::size_t i = 0; i < host::pc_keys().size(); ++i) {
    const auto id = static_cast<host::PcKeyId>(i);
    const host::PcKey& key = host::pc_key(id);
    EXPECT_EQ(host::key_from_name(key.name), key.plain) << key.name;
    EXPECT_EQ(host::key_from_name("Shift+" + std::string(key.name)), key.shift) << key.name;
    EXPECT_EQ(host::key_from_name("Ctrl+" + std::string(key.name)), key.ctrl) << key.name;
    EXPECT_EQ(host::key_from_name("Alt+" + std::string(key.name)), key.alt) << key.name;
    EXPECT_EQ(host::key_with(id, host::kAltHeld | host::kCtrlHeld), key.alt) << key.name;
  }
  EXPECT_EQ(host::pc_key(host::function_key(1)).name, "F1");
  EXPECT_EQ(host::pc_key(host::function_key(12)).name, "F12");
}

TEST(KeyScript, SplitsOnSpacesAndNamesTheBadKey) {
  std::string error;
  const auto keys = host::parse_key_script("  Down  PgDn ^C q ", error);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 4u);
  EXPECT_EQ((*keys)[2], (pc::Key{3, 0}));
  EXPECT_FALSE(host::parse_key_script("Down Sideways", error));
  EXPECT_NE(error.find("Sideways"), std::string::npos);
  // A character beyond ASCII is typed by its code page 437 code, which the error gives.
  EXPECT_FALSE(host::parse_key_script("Down \xc3\xa9", error));
  EXPECT_EQ(error, "unknown key '\xc3\xa9' (for this character in code page 437, give its code: 0x82)");
  EXPECT_FALSE(host::parse_key_script("\xe2\x82\xac", error));
  EXPECT_EQ(error, "unknown key '\xe2\x82\xac' (the PC's code page 437 has no such character)");
}

}  // namespace
