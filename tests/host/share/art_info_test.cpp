// File information: rows as the viewers read them, and the SAUCE record at a file's end shown as
// far as it is valid, never read outside the file.
#include "host/share/art_info.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "writer/output.hpp"

namespace {

using testing_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

void put(Bytes& bytes, std::size_t at, const std::string& text) { std::memcpy(bytes.data() + at, text.data(), text.size()); }

// A SAUCE record: title, author, group and date as given (padded with spaces), `lines` the
// comment count it claims.
Bytes sauce(const std::string& title, const std::string& author, const std::string& group, const std::string& date,
            std::uint8_t lines) {
  Bytes record(128, ' ');
  put(record, 0, "SAUCE00");
  put(record, 7, title);
  put(record, 42, author);
  put(record, 62, group);
  put(record, 82, date);
  for (std::size_t i = 90; i < 128; ++i) record[i] = 0;
  record[104] = lines;
  return record;
}

Bytes comment_block(const std::vector<std::string>& lines) {
  Bytes block(5 + 64 * lines.size(), ' ');
  put(block, 0, "COMNT");
  for (std::size_t i = 0; i < lines.size(); ++i) put(block, 5 + 64 * i, lines[i]);
  return block;
}

class ArtInfo : public testing::Test {
 protected:
  // A VNX file of `art` bytes of art followed by `tail`.
  host::ArtInfo info_of(std::size_t art, const Bytes& tail) {
    testing_support::VnxParts parts = testing_support::distinctive_vnx(0);
    parts.art.assign(art, 0x41);
    Bytes file = testing_support::vnx_bytes(parts);
    file.insert(file.end(), tail.begin(), tail.end());
    testing_support::write_file(dir / "art.vnx", file);
    host::ArtInfo info;
    std::string error;
    EXPECT_TRUE(host::read_art_info(dir / "art.vnx", host::ArtLayout::kVnx, info, error)) << error;
    return info;
  }
  TempDir dir;
};

TEST_F(ArtInfo, RowsCountTheRecordAsArtAsTheViewerShowsIt) {
  const host::ArtInfo plain = info_of(3 * 160, {});
  EXPECT_EQ(plain.rows.rows(), 3u);
  EXPECT_EQ(plain.rows.last_row_bytes(), 160u);
  EXPECT_FALSE(plain.sauce);
  EXPECT_EQ(host::info_text(plain), "File: " + (dir / "art.vnx") + "\nSize: 4769 bytes\nArt rows: 3\n");

  const host::ArtInfo signed_art = info_of(3 * 160, sauce("Dusk", "Ann", "Grp", "20240229", 0));
  EXPECT_EQ(signed_art.rows.rows(), 4u);
  EXPECT_EQ(signed_art.rows.last_row_bytes(), 128u);
  EXPECT_NE(host::info_text(signed_art).find("Art rows: 4 (the last one incomplete: 128 of 160 bytes)\n"),
            std::string::npos);
}

// The file read for its information is protected while it is read and no longer: a file made
// later in its place, in the same inode or not, is any writer's to write.
TEST_F(ArtInfo, LeavesNoFileProtectedOnceRead) {
  info_of(160, {});
  writer::Output out;
  ASSERT_TRUE(out.open(dir / "art.vnx")) << out.reason();
  out.abandon();
}

TEST_F(ArtInfo, TheRecordsStringsAreCodePage437WithControlsEscapedAndTrailingSpacesCut) {
  Bytes tail = {0x1A};
  const Bytes block = comment_block({"first line", "caf\x82 \xDB\xDB"});
  tail.insert(tail.end(), block.begin(), block.end());
  Bytes record = sauce("Dusk to Deep\x07", "Ann\0\0\0", "Grp", "20240229", 2);
  tail.insert(tail.end(), record.begin(), record.end());
  const host::ArtInfo info = info_of(160, tail);
  ASSERT_TRUE(info.sauce);
  EXPECT_EQ(info.sauce->title, "Dusk to Deep\\x07");
  EXPECT_EQ(info.sauce->author, "Ann");
  EXPECT_EQ(info.sauce->date, "2024-02-29");
  EXPECT_EQ(info.sauce->comments, (std::vector<std::string>{"first line", "caf\u00e9 \u2588\u2588"}));
  const std::string text = host::info_text(info);
  EXPECT_NE(text.find("Title: Dusk to Deep\\x07\nAuthor: Ann\nGroup: Grp\nDate: 2024-02-29\nComment: first line\n"
                      "Comment: caf\u00e9 \u2588\u2588\n"),
            std::string::npos)
      << text;
}

TEST_F(ArtInfo, ADamagedRecordIsShownAsFarAsItIsValid) {
  struct Case {
    const char* name;
    Bytes tail;
    std::string date;
    std::size_t comments;
  };
  const Bytes block = comment_block({"kept"});
  Bytes one_comment = block;
  const Bytes with_one = sauce("T", "A", "G", "19991231", 1);
  one_comment.insert(one_comment.end(), with_one.begin(), with_one.end());
  const Case cases[] = {
      {"no such day", sauce("T", "A", "G", "20230229", 0), "20230229", 0},
      {"no date at all", sauce("T", "A", "G", "", 0), "", 0},
      {"letters in the date", sauce("T", "A", "G", "1999ab01", 0), "1999ab01", 0},
      {"more comments than the file holds", sauce("T", "A", "G", "19991231", 255), "1999-12-31", 0},
      {"comments without their mark", [] {
         Bytes tail(5 + 64, 'x');
         const Bytes record = sauce("T", "A", "G", "19991231", 1);
         tail.insert(tail.end(), record.begin(), record.end());
         return tail;
       }(), "1999-12-31", 0},
      {"one comment", one_comment, "1999-12-31", 1},
  };
  for (const Case& c : cases) {
    const host::ArtInfo info = info_of(0, c.tail);
    ASSERT_TRUE(info.sauce) << c.name;
    EXPECT_EQ(info.sauce->title, "T") << c.name;
    EXPECT_EQ(info.sauce->date, c.date) << c.name;
    EXPECT_EQ(info.sauce->comments.size(), c.comments) << c.name;
  }
  // A record cut short, or a mark without a record behind it, is no record.
  Bytes cut = sauce("T", "A", "G", "19991231", 0);
  cut.resize(100);
  EXPECT_FALSE(info_of(0, cut).sauce);
  EXPECT_FALSE(info_of(0, {'S', 'A', 'U', 'C', 'E', '0', '0'}).sauce);
}

TEST_F(ArtInfo, TheJsonParsesAndHoldsEveryField) {
  std::vector<host::ArtInfo> infos = {info_of(170, {}), info_of(0, sauce("Ti\"tle", "A\\b", "G", "20240101", 0))};
  infos[0].file = "first.vnx";
  infos[1].file = "second.vnx";
  testing_support::write_file(dir / "info.json", [&] {
    const std::string json = host::info_json(infos);
    return Bytes(json.begin(), json.end());
  }());
  const testing_support::Outcome parsed = testing_support::run(
      "/usr/bin/python3", {"-c",
                           "import json, sys\n"
                           "a = json.load(open(sys.argv[1]))\n"
                           "print(a[0]['file'], a[0]['size'], a[0]['art_rows'], a[0]['last_row_bytes'], a[0]['sauce'])\n"
                           "s = a[1]['sauce']; print(s['title'], s['author'], s['group'], s['date'], s['comments'])",
                           dir / "info.json"});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "first.vnx 4459 2 10 None\nTi\"tle A\\b G 2024-01-01 []\n");
}

}  // namespace

namespace {

// Names as they are: JSON's own escapes, and a name that isn't UTF-8 also byte by byte, so that
// a script can always find the file again.
TEST_F(ArtInfo, TheJsonGivesEachFileByItsRealName) {
  std::vector<host::ArtInfo> infos(4, info_of(160, {}));
  infos[0].file = "tab\there.vnx";
  infos[1].file = "ctl\x01\x7f\xc2\x85.vnx";
  infos[2].file = "caf\xc3\xa9.vnx";
  infos[3].file = "latin\xe9.vnx";
  const std::string json = host::info_json(infos);
  EXPECT_NE(json.find(R"("file":"tab\there.vnx")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("file":"ctl\u0001\u007f\u0085.vnx")"), std::string::npos) << json;
  testing_support::write_file(dir / "info.json", Bytes(json.begin(), json.end()));
  const testing_support::Outcome parsed = testing_support::run(
      "/usr/bin/python3", {"-c",
                           "import json, sys\n"
                           "for f in json.load(open(sys.argv[1])):\n"
                           "  print(ascii(f['file']), f.get('file_bytes') and bytes(f['file_bytes']))",
                           dir / "info.json"});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.out,
            "'tab\\there.vnx' None\n'ctl\\x01\\x7f\\x85.vnx' None\n'caf\\xe9.vnx' None\n"
            "'latin\\\\xe9.vnx' b'latin\\xe9.vnx'\n");
}

// A record whose every field is blank is still a record, in the text as in the JSON.
TEST_F(ArtInfo, ABlankRecordIsNamedInTheText) {
  const host::ArtInfo info = info_of(160, sauce("", "", "", "", 0));
  ASSERT_TRUE(info.sauce);
  EXPECT_NE(host::info_text(info).find("SAUCE: a record with every field blank\n"), std::string::npos)
      << host::info_text(info);
  EXPECT_NE(host::info_json({info}).find(R"("sauce":{"title":"","author":"")"), std::string::npos);
}

}  // namespace
