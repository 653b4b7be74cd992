// Key names of scripted runs.
#include <gtest/gtest.h>

#include "host/keys.hpp"

namespace {

// In each pair the character code comes first and the scan code second: Up types no character, so
// it is {0, 0x48}, while ^C is {3, 0} because C is the third letter.
TEST(KeyNames, MapToTheCodesTheKeyboardBiosReports) {
  struct Case {
    const char* name;
    pc::Key key;
  };
  const Case cases[] = {
      {"Esc", {27, 0x01}}, {"Up", {0, 0x48}},   {"Down", {0, 0x50}}, {"PgUp", {0, 0x49}}, {"PgDn", {0, 0x51}},
      {"Home", {0, 0x47}}, {"End", {0, 0x4F}},  {"F1", {0, 0x3B}},   {"F10", {0, 0x44}},  {"Enter", {13, 0x1C}},
      {"H", {'H', 0}},     {"~", {'~', 0}},     {"^C", {3, 0}},      {"^Z", {26, 0}},     {"0x00", {0, 0}},
      {"0xff", {0xFF, 0}},
  };
  for (const Case& c : cases) {
    const auto key = host::key_from_name(c.name);
    // Stops before the next line would dereference an empty result.
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(*key, c.key) << c.name;
  }
  // Case matters, and a hex code needs two valid digits: "0xff" passes above, "0x1" doesn't.
  for (const char* bad : {"", "esc", "^a", "0x1", "0xZZ", "F11", "ab", " "}) EXPECT_FALSE(host::key_from_name(bad)) << bad;
}

TEST(KeyScript, SplitsOnSpacesAndNamesTheBadKey) {
  std::string error;
  // Leading, doubled and trailing spaces make no empty keys, so four remain.
  const auto keys = host::parse_key_script("  Down  PgDn ^C q ", error);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 4u);
  EXPECT_EQ((*keys)[2], (pc::Key{3, 0}));
  EXPECT_FALSE(host::parse_key_script("Down Sideways", error));
  EXPECT_NE(error.find("Sideways"), std::string::npos);
}

}  // namespace
