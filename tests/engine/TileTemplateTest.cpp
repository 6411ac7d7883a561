#include "TileTemplate.h"

#include <gtest/gtest.h>

#include <charconv>

#include "MapServices.h"

namespace {

struct AddressCase {
  const char* value;
  int32_t mapsType, x, y, zoom;
  const char* url;
};

class TemplateAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(TemplateAddressTest, KnownTiles) {
  const AddressCase& c = GetParam();
  TileHosts hosts;
  hosts.OpenStreetMap = c.value;
  hosts.VirtualEarthRoad = c.value;
  EXPECT_EQ(BuildTileUrl(hosts, c.mapsType, c.x, c.y, c.zoom), c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Placeholders, TemplateAddressTest,
    testing::Values(
        // (x + y) mod n: 8 + 5 = 13.
        AddressCase{"{s}.tile.example.test", 8, 8, 5, 4, "http://b.tile.example.test/4/8/5.png"},
        AddressCase{"https://{s}.t.example.test/{z}/{x}/{y}.png", 8, 8, 6, 4, "https://c.t.example.test/4/8/6.png"},
        AddressCase{"https://{s}.t.example.test/{z}/{x}/{y}.png", 8, 9, 6, 4, "https://a.t.example.test/4/9/6.png"},
        AddressCase{"{switch:t1,t2,t3,t4}.example.test/{z}/{x}/{y}", 8, 8, 5, 4, "http://t2.example.test/4/8/5"},
        AddressCase{"h/{switch:only}/{x}", 8, 8, 5, 4, "http://h/only/8"},
        // The quadkey from the top, whichever way the service counts rows.
        AddressCase{"h/{q}.png", 8, 3, 5, 3, "http://h/213.png"},
        AddressCase{"h/{q}.png", 5, 3, 2, 3, "http://h/213.png"},
        AddressCase{"h/{q}", 8, 0, 0, 0, "http://h/"},
        AddressCase{"h/wms?BBOX={bbox}&WIDTH={width}&HEIGHT={height}", 8, 8, 5, 4,
                    "http://h/wms?BBOX=0,5009377.085697312,2504688.542848654,7514065.628545966&WIDTH=256&HEIGHT=256"},
        AddressCase{"h/{bbox}", 8, 0, 0, 0,
                    "http://h/-20037508.342789244,-20037508.342789244,20037508.342789244,20037508.342789244"},
        // The same tile counted from the bottom has the same bounds.
        AddressCase{"h/{bbox}", 5, 8, 10, 4, "http://h/0,5009377.085697312,2504688.542848654,7514065.628545966"},
        // Without the new placeholders, the address of before.
        AddressCase{"h/{z}/{x}/{-y}.png?n={n}", 8, 8, 5, 4, "http://h/4/8/10.png?n=1"}));

struct UnknownCase {
  const char* value;
  std::vector<std::string> unknown;
};

class UnknownPlaceholderTest : public testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownPlaceholderTest, NamesEachOnce) {
  EXPECT_EQ(UnknownPlaceholders(GetParam().value), GetParam().unknown) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnknownPlaceholderTest,
    testing::Values(UnknownCase{"https://{s}.h/{z}/{x}/{y}.png?{q}{bbox}{width}{height}{-y}{n}{switch:a,b}", {}},
                    UnknownCase{"tile.openstreetmap.org", {}},
                    UnknownCase{"h/{z}/{x}/{y}.png?key={apikey}&r={r}&k={apikey}", {"{apikey}", "{r}"}},
                    UnknownCase{"h/{Z}/{x}/{y}", {"{Z}"}}, UnknownCase{"h/{switch:}/{x}", {"{switch:}"}},
                    UnknownCase{"h/{switch:,}/{x}", {"{switch:,}"}},
                    UnknownCase{"{switch:a,,b}/{x}", {"{switch:a,,b}"}},
                    UnknownCase{"{switch:a,}/{x}", {"{switch:a,}"}},
                    UnknownCase{"h/{x/{y}", {"{"}}, UnknownCase{"h/x}/{y}", {"}"}}, UnknownCase{"h/{}", {"{}"}},
                    UnknownCase{"h/{level:,L1}/{x}?k={key}", {}}, UnknownCase{"h/{level:}/{x}", {"{level:}"}},
                    UnknownCase{"h/{level:,}/{x}", {"{level:,}"}}));

struct ExpandCase {
  const char* value;
  int32_t zoom;
  const char* expanded;
};

class ExpandTest : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTest, LevelNamesAndTheKey) {
  EXPECT_EQ(ExpandTilePlaceholders(GetParam().value, {3, 1, GetParam().zoom, RowOrigin::FromTop}), GetParam().expanded);
}

// A level the list does not name stays as written, and so does the key, for the wire to fill in.
INSTANTIATE_TEST_SUITE_P(
    Values, ExpandTest,
    testing::Values(ExpandCase{"h/{level:,L1,L2}/{y}/{x}?k={key}", 2, "h/L2/1/3?k={key}"},
                    ExpandCase{"h/{level:,L1,L2}/{y}/{x}", 0, "h/{level:,L1,L2}/1/3"},
                    ExpandCase{"h/{level:,L1,L2}/{y}/{x}", 3, "h/{level:,L1,L2}/1/3"}));

struct FormCase {
  const char* value;
  const char* problem;  // empty: a sound address
};

class AddressFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(AddressFormTest, TakesWhatCurlCanFetch) {
  EXPECT_EQ(TileAddressFormProblem(GetParam().value).value_or(""), GetParam().problem) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Values, AddressFormTest,
    testing::Values(FormCase{" tile.openstreetmap.org ", ""}, FormCase{"127.0.0.1:65535", ""},
                    FormCase{"https://{s}.t.example.test/{z}/{x}/{y}.png?k=a:b", ""},
                    FormCase{"{switch:t1,t2}.example.test:8080/{z}", ""}, FormCase{"[::1]:8080/{z}/{x}/{y}", ""},
                    FormCase{"http://user:pass@h.example.test/{q}", ""}, FormCase{"karte.bücher.example", ""},
                    FormCase{"h/{x} {y}", "holds a blank or a control character"},
                    FormCase{"http://", "names no host"}, FormCase{"/{z}/{x}/{y}", "names no host"},
                    FormCase{"h:0", "has a port that is not a number from 1 to 65535"},
                    FormCase{"h:65536/x", "has a port that is not a number from 1 to 65535"},
                    FormCase{"h:/x", "has a port that is not a number from 1 to 65535"},
                    FormCase{"[::1/x", "has an IPv6 address without its closing ']'"},
                    FormCase{"tiles,example.test", "has a host name with the character ','"}));

TEST(TileTemplateTest, UnknownPlaceholdersAreRefusedNamingTheKey) {
  TileHosts hosts;
  hosts.OpenStreetMap = "h/{z}/{x}/{y}.png?key={apikey}";
  const std::optional<std::string> problem = TileHostProblem(hosts, kOpenStreetMap);
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("OpenStreetMap"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("{apikey}"), std::string::npos) << *problem;
  hosts.OpenStreetMap = "{s}.tile.example.test";
  EXPECT_EQ(TileHostProblem(hosts, kOpenStreetMap), std::nullopt);
  // Only the service in force is looked at.
  hosts.GoogleMap = "{nonsense}";
  EXPECT_EQ(TileHostProblem(hosts, kOpenStreetMap), std::nullopt);
}

// Neighbours share their edges exactly, and every figure reads back as the double it came from.
TEST(TileTemplateTest, BoundsShareEdgesAndRoundTrip) {
  const auto numbers = [](const std::string& text) {
    std::vector<double> values;
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t comma = std::min(text.find(',', start), text.size());
      double value = 0;
      const auto result = std::from_chars(text.data() + start, text.data() + comma, value);
      EXPECT_EQ(result.ptr, text.data() + comma) << text;
      values.push_back(value);
      start = comma + 1;
    }
    return values;
  };
  for (int32_t zoom : {1, 7, 18, 30}) {
    const int32_t x = (1 << zoom) / 3, y = (1 << zoom) / 5;
    const std::vector<double> tile = numbers(MercatorBoundsText(x, y, zoom));
    const std::vector<double> east = numbers(MercatorBoundsText(x + 1, y, zoom));
    const std::vector<double> south = numbers(MercatorBoundsText(x, y + 1, zoom));
    ASSERT_EQ(tile.size(), 4u);
    EXPECT_EQ(tile[2], east[0]) << zoom;
    EXPECT_EQ(tile[1], south[3]) << zoom;
    EXPECT_LT(tile[0], tile[2]);
    EXPECT_LT(tile[1], tile[3]);
  }
}

}  // namespace
